/*
 * Builds PNG, TIFF and WebP test pictures from repeatable samples and decodes them again with the
 * same libraries, so that another reader's result has something to be held against. A writer turns
 * a layout or a QImage into file bytes or a file on disk; the matching Read function, or FromImage
 * for a QImage, brings pixels into Rgba16, where equality, Crop and Difference work. Noise feeds
 * the writers without any stored seed, so equal arguments give equal samples. PNG and WebP stay in
 * memory, while TIFF goes through a path. WriteTiff also switches off libtiff's warning handler
 * for the whole process and leaves it off.
 */
#pragma once

// Pictures written by each format's own library (libpng, libtiff, libwebp)
// in every layout the readers must take, and the same libraries' own
// decodes to compare with. Every picture is compared as 16-bit R, G, B, A
// samples, unpremultiplied, so 8- and 16-bit layouts meet on one scale.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace libpics {

// w x h pixels of R, G, B, A, 16 bits each.
struct Rgba16 {
    int w = 0, h = 0;
    // Four samples per pixel, rows from the top with no padding; at() and Crop rely on its size
    // being w * h * 4.
    std::vector<quint16> px;
    // Points at the R sample, with G, B and A after it. With w = 10, pixel (3, 2) starts at (2 *
    // 10 + 3) * 4 = 92. The coordinates are not checked.
    quint16* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
    const quint16* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
    bool operator==(const Rgba16& o) const { return w == o.w && h == o.h && px == o.px; }
    Rgba16 Crop(int x0, int y0, int cw, int ch) const
    {
        // The caller must keep the rectangle inside the picture, as nothing is clipped. Each row
        // is copied in one go at 8 bytes per pixel, four samples of two bytes.
        Rgba16 r { cw, ch, std::vector<quint16>(size_t(cw) * ch * 4) };
        for (int y = 0; y < ch; ++y)
            std::memcpy(r.at(0, y), at(x0, y0 + y), size_t(cw) * 8);
        return r;
    }
    // First differing pixel, for messages.
    QString Difference(const Rgba16& o) const
    {
        // The sizes have to agree before any pixel is looked at, because the loops index both
        // pictures with this one's bounds. An empty string means that the two are equal.
        if (w != o.w || h != o.h)
            return QStringLiteral("size %1x%2 vs %3x%4").arg(w).arg(h).arg(o.w).arg(o.h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::memcmp(at(x, y), o.at(x, y), 8) != 0)
                    return QStringLiteral("(%1,%2): %3 %4 %5 %6 vs %7 %8 %9 %10")
                        .arg(x).arg(y)
                        .arg(at(x, y)[0]).arg(at(x, y)[1]).arg(at(x, y)[2]).arg(at(x, y)[3])
                        .arg(o.at(x, y)[0]).arg(o.at(x, y)[1]).arg(o.at(x, y)[2]).arg(o.at(x, y)[3]);
        return {};
    }
};

// Any of the reader's layouts, read pixel by pixel (not through Qt's
// conversions).
inline Rgba16 FromImage(const QImage& img)
{
    Rgba16 r { img.width(), img.height(), std::vector<quint16>(size_t(img.width()) * img.height() * 4) };
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            quint16* o = r.at(x, y);
            switch (img.format()) {
            case QImage::Format_Grayscale8:
                // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and
                // 0x80 becomes 0x8080; the 8-bit range thus reaches both ends of the 16-bit one
                // exactly.
                o[0] = o[1] = o[2] = quint16(line[x] * 257);
                o[3] = 65535;
                break;
            case QImage::Format_Grayscale16:
                o[0] = o[1] = o[2] = reinterpret_cast<const quint16*>(line)[x];
                o[3] = 65535;
                break;
            case QImage::Format_RGB32:
            case QImage::Format_ARGB32: {
                const uchar* p = line + 4 * x; // B G R A
                o[0] = quint16(p[2] * 257);
                o[1] = quint16(p[1] * 257);
                o[2] = quint16(p[0] * 257);
                // The fourth byte of RGB32 carries no alpha, so it is ignored and the pixel counts
                // as opaque; RGBX64 gets the same treatment below.
                o[3] = img.format() == QImage::Format_RGB32 ? 65535 : quint16(p[3] * 257);
                break;
            }
            case QImage::Format_RGBX64:
            case QImage::Format_RGBA64: {
                const quint16* p = reinterpret_cast<const quint16*>(line) + 4 * x;
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
                o[3] = img.format() == QImage::Format_RGBX64 ? 65535 : p[3];
                break;
            }
            default:
                // A format outside this list gives a 0 x 0 picture, which then differs in size
                // from any real reference instead of being converted silently.
                return {};
            }
        }
    }
    return r;
}

// Deterministic samples that visit the whole range.
inline quint32 Noise(quint32 i)
{
    // Each step can be undone (the multipliers are odd), so different inputs give different 32-bit
    // results; 0 stays 0. Callers keep only the low bits they need, and add offsets to the input
    // to get separate runs of values.
    i ^= i >> 16;
    i *= 0x7feb352d;
    i ^= i >> 15;
    i *= 0x846ca68b;
    i ^= i >> 16;
    return i;
}

// ---- PNG ----

struct PngLayout {
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    // With a palette this gives every entry an alpha of its own; for gray or RGB it names one
    // colour as transparent.
    bool trns = false;
};

// libpng does not allow an error handler to return. The jump lands at the setjmp of WritePng or
// ReadPng, which frees the libpng structs and returns an empty result.
inline void OnPngError(png_structp p, png_const_charp) { png_longjmp(p, 1); }
inline void OnPngWarning(png_structp, png_const_charp) { }
inline void OnPngWrite(png_structp p, png_bytep d, size_t n)
{
    // The pointer handed to png_set_write_fn is the output array itself, so the bytes reach it as
    // soon as libpng emits them.
    static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), qsizetype(n));
}
inline void OnPngFlush(png_structp) { }

// A PNG whose samples are noise; extra chunks (raw, with CRC) go before IDAT.
inline QByteArray WritePng(int w, int h, const PngLayout& layout, const QByteArray& extraChunks = {})
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png_create_info_struct(png);
    // Palette pictures take the last branch: one index per pixel.
    const int channels = layout.colorType == PNG_COLOR_TYPE_GRAY ? 1
        : layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA          ? 2
        : layout.colorType == PNG_COLOR_TYPE_RGB                 ? 3
        : layout.colorType == PNG_COLOR_TYPE_RGBA                ? 4
                                                               : 1;
    // Rows are rounded up to whole bytes, since samples below 8 bits are packed: 10 gray pixels of
    // 4 bits take (40 + 7) / 8 = 5 bytes.
    const size_t rowBytes = (size_t(w) * channels * layout.depth + 7) / 8;
    std::vector<png_byte> rows(rowBytes * h);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = png_byte(Noise(quint32(i) + 17));
    std::vector<png_bytep> pointers(h);
    // png_write_image takes the whole picture as row pointers and goes through the Adam7 passes
    // itself, so the same array serves interlaced and plain files.
    for (int y = 0; y < h; ++y)
        pointers[y] = rows.data() + rowBytes * y;
    // The vectors are created before this point, so a jump back here skips none of their
    // destructors and the return frees them normally. Anything with a destructor that is added
    // further down would break that.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, w, h, layout.depth, layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    png_byte alphas[256];
    // A palette is filled completely, 16 entries at depth 4, because the noise pixels may use any
    // index the depth can express.
    const int entries = 1 << std::min(layout.depth, 8);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < entries; ++i) {
            // Entries number at most 256, so the offsets 300, 600 and 900 keep the noise inputs of
            // red, green, blue and alpha from overlapping.
            palette[i] = { png_byte(Noise(i)), png_byte(Noise(i + 300)), png_byte(Noise(i + 600)) };
            alphas[i] = png_byte(Noise(i + 900));
        }
        png_set_PLTE(png, info, palette, entries);
        if (layout.trns)
            png_set_tRNS(png, info, alphas, entries, nullptr);
    } else if (layout.trns) {
        png_color_16 key {};
        // The first pixel's value, so some pixels are transparent.
        const int mask = (1 << layout.depth) - 1;
        // Reads sample i of the picture's first pixel. 16-bit samples are big-endian in PNG, and
        // smaller ones start at the top bits of the byte: at depth 2 a first byte of 0xB4 gives
        // 0xB4 >> 6 = 2.
        const auto sample = [&](int i) {
            if (layout.depth == 16)
                return png_uint_16(rows[2 * i] << 8 | rows[2 * i + 1]);
            if (layout.depth == 8)
                return png_uint_16(rows[i]);
            return png_uint_16((rows[0] >> (8 - layout.depth)) & mask);
        };
        // Both gray and red are filled, as libpng takes the fields that suit the colour type.
        // Depths below 8 exist only for gray here, so green and blue stay 0 for them.
        key.gray = sample(0);
        key.red = sample(0);
        key.green = layout.depth >= 8 ? sample(1) : 0;
        key.blue = layout.depth >= 8 ? sample(2) : 0;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // This must come before the extra chunks are appended: it puts the signature, IHDR and any
    // PLTE and tRNS into the output, and the image data follows only with png_write_image.
    png_write_info(png, info);
    if (!extraChunks.isEmpty())
        out.append(extraChunks); // libpng writes straight through: the chunks land before IDAT
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct PngInput {
    // Borrowed, not copied: the array must live for as long as libpng reads through this struct.
    const QByteArray* data;
    qsizetype pos;
};

inline void OnPngRead(png_structp p, png_bytep d, size_t n)
{
    auto* in = static_cast<PngInput*>(png_get_io_ptr(p));
    // Checked before the copy, so a truncated file never reads past the array. png_error does not
    // return, hence no return statement follows it.
    if (in->pos + qsizetype(n) > in->data->size())
        png_error(p, "eof");
    std::memcpy(d, in->data->constData() + in->pos, n);
    in->pos += qsizetype(n);
}

// libpng's own decode: everything expanded to 16-bit RGBA. firstPass: of
// an interlaced file only its first pass, before any other is read (every
// eighth pixel of every eighth row, from the top left).
inline Rgba16 ReadPng(const QByteArray& file, bool firstPass = false)
{
    Rgba16 r;
    PngInput in { &file, 0 };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> bytes;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &in, OnPngRead);
    png_read_info(png, info);
    // Together these bring every PNG colour type to four 16-bit channels: palettes, small depths
    // and tRNS are expanded first, then 8 bits become 16, gray becomes RGB, and an opaque alpha is
    // added where the file supplied none. The 8 bytes per pixel used below depend on all of them.
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    // Without interlace handling the passes come as they are stored.
    const int passes = firstPass ? 1 : png_set_interlace_handling(png);
    // Has to follow the transformations above, as it fixes the row layout that png_read_row will
    // deliver.
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // The first Adam7 pass holds every eighth column starting at 0, rounded up: a width of 20
    // gives (20 + 7) / 8 = 3 columns, at 0, 8 and 16.
    r.w = int(firstPass ? PNG_PASS_COLS(w, 0) : w);
    r.h = int(firstPass ? PNG_PASS_ROWS(h, 0) : h);
    bytes.resize(size_t(w) * r.h * 8);
    // With interlace handling libpng wants all rows once per pass, and each pass adds its pixels
    // to what the earlier ones left. The rows must therefore go to the same memory every time.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < r.h; ++y)
            png_read_row(png, bytes.data() + size_t(y) * r.w * 8, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    r.px.resize(size_t(r.w) * r.h * 4);
    // libpng hands out 16-bit samples high byte first, so they are put together by hand rather
    // than read as native numbers.
    for (size_t i = 0; i < r.px.size(); ++i)
        r.px[i] = quint16(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return r;
}

// ---- TIFF ----

struct TiffLayout {
    int photometric = PHOTOMETRIC_RGB;
    int spp = 3;
    int bps = 8;
    int extra = -1; // EXTRASAMPLE_* for the last sample, -1: none
    int compression = COMPRESSION_NONE;
    bool tiled = false;
    // Used for both width and height; TIFF requires a multiple of 16.
    int tile = 16;
    // Not used for tiled files, nor with JPEG compression, where WriteTiff takes 16 rows.
    int rowsPerStrip = 5;
    bool bigTiff = false;
    bool separate = false;
    int orientation = ORIENTATION_TOPLEFT;
    int pages = 1;
};

// Writes a TIFF of noise samples with libtiff. Associated alpha keeps every
// colour sample at or below its alpha.
inline bool WriteTiff(const QString& path, int w, int h, const TiffLayout& s)
{
    TIFFSetWarningHandler(nullptr); // the legacy Deflate code is written on purpose
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), s.bigTiff ? "w8" : "w");
    if (!tif)
        return false;
    // TIFFWriteDirectory at the end of each round closes the page and starts an empty directory,
    // so all tags are set afresh for every page.
    for (int page = 0; page < s.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
        if (s.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (s.compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
            // Lets the samples be handed over as RGB while libtiff stores YCbCr. The tag belongs
            // to the JPEG codec, so it can be set only after the compression has been chosen.
            if (s.photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (s.extra >= 0) {
            uint16_t e = uint16_t(s.extra);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &e);
        }
        std::vector<uint16_t> map[3];
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            // One entry for each value a pixel can have, 16 at 4 bits. TIFF colour maps are
            // 16-bit, and the entries are bytes times 257, so a reader that reduces them to 8 bits
            // loses nothing.
            for (auto& m : map)
                m.resize(size_t(1) << s.bps);
            for (size_t i = 0; i < map[0].size(); ++i)
                for (int c = 0; c < 3; ++c)
                    map[c][i] = uint16_t(Noise(quint32(i * 3 + c)) & 0xFF) * 257;
            TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        if (s.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
        } else {
            // JPEG strips hold whole rows of 8 x 8 (or 16 x 16) blocks.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 16 : s.rowsPerStrip);
        }
        if (s.pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, s.pages);
        }
        // The whole picture's samples, contiguous, then cut as the layout asks.
        const int bytes = s.bps / 8 ? s.bps / 8 : 1;
        const bool packed = s.bps < 8;
        const size_t rowBytes = packed ? (size_t(w) * s.spp * s.bps + 7) / 8 : size_t(w) * s.spp * bytes;
        std::vector<uchar> all(rowBytes * h);
        const bool smooth = s.compression == COMPRESSION_JPEG; // lossy: any samples do, but smooth ones compress sanely
        // The page number enters both formulas, so the pages of one file differ and a reader that
        // returns the wrong page can be told apart.
        for (int y = 0; y < h; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                all[y * rowBytes + i] = smooth ? uchar((i * 3 + y * 5 + page * 40) & 0xFF) : uchar(Noise(quint32(y * rowBytes + i + page * 7919)));
        // Alpha is the last sample of each pixel. The colours before it are scaled by it and
        // rounded down, which keeps them at or below alpha: 200 with alpha 128 becomes 25600 / 255
        // = 100.
        if (s.extra == EXTRASAMPLE_ASSOCALPHA) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (s.bps == 8) {
                        uchar* p = &all[y * rowBytes + size_t(x) * s.spp];
                        for (int c = 0; c < s.spp - 1; ++c)
                            p[c] = uchar(p[c] * p[s.spp - 1] / 255);
                    } else {
                        auto* p = reinterpret_cast<uint16_t*>(&all[y * rowBytes + size_t(x) * s.spp * 2]);
                        // The product can reach 65535 * 65535, which fits an unsigned 32-bit
                        // number but not a signed one, so the cast is needed.
                        for (int c = 0; c < s.spp - 1; ++c)
                            p[c] = uint16_t(uint32_t(p[c]) * p[s.spp - 1] / 65535);
                    }
                }
        }
        if (s.separate) {
            // One plane after the other, a scanline at a time.
            std::vector<uchar> plane(size_t(w) * bytes);
            for (int c = 0; c < s.spp; ++c)
                for (int y = 0; y < h; ++y) {
                    // Picks sample c out of each interleaved pixel: in 8-bit RGB, x = 2 and c = 1
                    // read byte 2 * 3 + 1 = 7 of the row.
                    for (int x = 0; x < w; ++x)
                        std::memcpy(&plane[size_t(x) * bytes], &all[y * rowBytes + (size_t(x) * s.spp + c) * bytes], size_t(bytes));
                    // The comma expression closes the file and then yields false, so a failed
                    // write does not leave the handle open; the other write loops do the same.
                    if (TIFFWriteScanline(tif, plane.data(), y, uint16_t(c)) < 0)
                        return TIFFClose(tif), false;
                }
        } else if (s.tiled) {
            std::vector<uchar> tile(size_t(TIFFTileSize(tif)));
            const size_t tileRow = size_t(s.tile) * s.spp * bytes;
            for (int ty = 0; ty < h; ty += s.tile)
                for (int tx = 0; tx < w; tx += s.tile) {
                    // Tiles are written at full size even where they stick out of the picture.
                    // Clearing first keeps samples of the previous tile out of that margin: with w
                    // = 20 and tiles of 16, the second tile has 4 real columns and 12 of zeros.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < s.tile && ty + y < h; ++y) {
                        const int cols = std::min(s.tile, w - tx);
                        std::memcpy(&tile[y * tileRow], &all[(ty + y) * rowBytes + size_t(tx) * s.spp * bytes], size_t(cols) * s.spp * bytes);
                    }
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                        return TIFFClose(tif), false;
                }
        } else {
            for (int y = 0; y < h; ++y)
                if (TIFFWriteScanline(tif, &all[y * rowBytes], y, 0) < 0)
                    return TIFFClose(tif), false;
        }
        if (!TIFFWriteDirectory(tif))
            return TIFFClose(tif), false;
    }
    TIFFClose(tif);
    return true;
}

// Returning 1 tells libtiff that the message has been dealt with, so it does not go on to the
// global handler. Being set through the open options, it affects only the file being opened.
inline int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's own decode, as its RGBA reader gives it (8 bits, premultiplied
// where there is alpha), upright or as stored.
inline Rgba16 ReadTiffRgba(const QString& path, int page = 0, bool stored = false)
{
    Rgba16 r;
    // The options are needed only while the file is opened, so they are freed right after, whether
    // or not that worked.
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTiff, nullptr);
    TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "r", opts);
    TIFFOpenOptionsFree(opts);
    // Pages count from 0. A file that cannot be opened or a page that is not there gives a 0 x 0
    // picture.
    if (!tif || !TIFFSetDirectory(tif, tdir_t(page)))
        return r;
    uint32_t w = 0, h = 0;
    uint16_t orientation = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The tag is optional; the defaulted getter supplies top-left when the file lacks it.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    std::vector<uint32_t> raster(size_t(w) * h);
    // Asking for the orientation the file already has leaves the pixels as they lie, while asking
    // for top-left makes libtiff flip them as needed. The final 0 tells it to carry on after a
    // decoding error.
    const bool ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), stored ? orientation : ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok)
        return r;
    r = Rgba16 { int(w), int(h), std::vector<quint16>(size_t(w) * h * 4) };
    // Each raster element packs four 8-bit channels into one number, and the macros take them
    // apart whatever the byte order of the machine.
    for (size_t i = 0; i < raster.size(); ++i) {
        r.px[4 * i] = quint16(TIFFGetR(raster[i]) * 257);
        r.px[4 * i + 1] = quint16(TIFFGetG(raster[i]) * 257);
        r.px[4 * i + 2] = quint16(TIFFGetB(raster[i]) * 257);
        r.px[4 * i + 3] = quint16(TIFFGetA(raster[i]) * 257);
    }
    return r;
}

// The samples libtiff decodes (contiguous 8/16-bit gray or RGB, alpha last),
// as 16-bit RGBA: alpha as stored, gray white-is-zero turned round. With
// premultiply the colour is given premultiplied by its alpha (what an
// associated-alpha file stores).
inline Rgba16 ReadTiffSamples(const QString& path, int page = 0)
{
    Rgba16 r;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTiff, nullptr);
    TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "r", opts);
    TIFFOpenOptionsFree(opts);
    if (!tif || !TIFFSetDirectory(tif, tdir_t(page)))
        return r;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 8, photometric = 0, compression = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // JPEG data in YCbCr is requested as RGB before anything is decoded. The local photometric is
    // changed along with it, so that the code below counts three colours.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // Samples must be 8 or 16 bits; a smaller depth would give 0 bytes here.
    const int bytes = bps / 8;
    std::vector<uchar> all(size_t(w) * h * spp * bytes);
    const size_t rowBytes = size_t(w) * spp * bytes;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        std::vector<uchar> tile(size_t(TIFFTileSize(tif)));
        for (uint32_t ty = 0; ty < h; ty += th)
            for (uint32_t tx = 0; tx < w; tx += tw) {
                // A tile always decodes at full size, so it goes to a buffer of its own and only
                // the part inside the picture is copied: with w = 20 and tw = 16, the tile at tx =
                // 16 gives min(16, 4) = 4 columns.
                TIFFReadTile(tif, tile.data(), tx, ty, 0, 0);
                for (uint32_t y = 0; y < th && ty + y < h; ++y)
                    std::memcpy(&all[(ty + y) * rowBytes + size_t(tx) * spp * bytes], &tile[size_t(y) * tw * spp * bytes],
                        size_t(std::min(tw, w - tx)) * spp * bytes);
            }
    } else {
        for (uint32_t y = 0; y < h; ++y)
            TIFFReadScanline(tif, &all[y * rowBytes], y, 0);
    }
    TIFFClose(tif);
    r = Rgba16 { int(w), int(h), std::vector<quint16>(size_t(w) * h * 4) };
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        // Five places hold RGB or gray with alpha and leave a spare; further samples are dropped.
        // Missing ones stay 0.
        quint16 v[5] = { 0, 0, 0, 0, 0 };
        for (int c = 0; c < spp && c < 5; ++c)
            v[c] = bytes == 1 ? quint16(all[i * spp + c] * 257) : reinterpret_cast<const quint16*>(all.data())[i * spp + c];
        // Only the gray value is inverted, so a stored 0 becomes 65535; an alpha in v[1] keeps its
        // value.
        if (photometric == PHOTOMETRIC_MINISWHITE)
            v[0] = quint16(65535 - v[0]);
        r.px[4 * i] = v[0];
        r.px[4 * i + 1] = colours == 3 ? v[1] : v[0];
        r.px[4 * i + 2] = colours == 3 ? v[2] : v[0];
        // The first sample after the colours is taken as alpha, v[1] for gray and v[3] for RGB;
        // without one the pixel is opaque.
        r.px[4 * i + 3] = spp > colours ? v[colours] : 65535;
    }
    return r;
}

// Colour premultiplied by alpha at the given depth, rounded half up.
inline Rgba16 Premultiplied(const Rgba16& in, int bits)
{
    Rgba16 r = in;
    // At 8 bits the input is expected to hold bytes times 257, so dividing by 257 gives the byte
    // back and the result is scaled up again at the end.
    const quint32 unit = bits == 8 ? 257 : 1;
    const quint32 max = bits == 8 ? 255 : 65535;
    for (size_t i = 0; i < r.px.size(); i += 4) {
        const quint32 a = r.px[i + 3] / unit;
        for (int c = 0; c < 3; ++c)
            r.px[i + c] = quint16(((r.px[i + c] / unit) * a + max / 2) / max * unit);
    }
    return r;
}

// ---- WebP ----

inline QByteArray WriteWebp(const QImage& argb, bool lossless, int quality = 80)
{
    // ARGB32 is not premultiplied and lies in memory as B, G, R, A on little-endian machines,
    // which is the order the BGRA encoders take. The quality counts only for lossy files.
    const QImage img = argb.convertToFormat(QImage::Format_ARGB32);
    uint8_t* out = nullptr;
    const size_t size = lossless ? WebPEncodeLosslessBGRA(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), &out)
                                 : WebPEncodeBGRA(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), float(quality), &out);
    // Copies the encoder's buffer, so that it can be freed on the next line. If encoding fails the
    // size is 0 and the result is an empty array.
    QByteArray file(reinterpret_cast<const char*>(out), qsizetype(size));
    WebPFree(out);
    return file;
}

// libwebp's own decode.
inline Rgba16 ReadWebp(const QByteArray& file)
{
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), &w, &h);
    if (!rgba)
        return {};
    Rgba16 r { w, h, std::vector<quint16>(size_t(w) * h * 4) };
    // WebPDecodeRGBA returns rows without padding in the same channel order as Rgba16, so one
    // running index serves both.
    for (size_t i = 0; i < r.px.size(); ++i)
        r.px[i] = quint16(rgba[i] * 257);
    WebPFree(rgba);
    return r;
}

// A picture with noise colours and a ramp of alpha, transparent corners.
inline QImage NoiseArgb(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const quint32 n = Noise(quint32(y * w + x));
            // Only the 3 x 3 block at the top left is forced to be transparent. Elsewhere alpha
            // rises from 0 in the left column to 255 in the right one: w = 11 and x = 5 give 1275
            // / 10 = 127. The max avoids a division by zero when w is 1.
            const int a = (x < 3 && y < 3) ? 0 : int((x * 255) / std::max(1, w - 1));
            img.setPixel(x, y, qRgba(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF), a));
        }
    return img;
}

} // namespace libpics
