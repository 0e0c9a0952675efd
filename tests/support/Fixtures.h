#pragma once

// Small pictures and files made by the tests themselves: JPEGs through
// TurboJPEG or libjpeg directly, BMPs written byte by byte.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace fixtures {

// Writes bytes to a file named name in dir; the test stops if it cannot.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

// A picture with detail in every 8x8 block, so decoding mistakes show.
inline QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x * x + y * 5) & 255, (x * 11 ^ y * 13) & 255));
    return img;
}

inline QImage grayPattern(int w, int h)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar((x * 9 + y * 4) & 255);
    return img;
}

// pattern() with chroma that changes from row to row as well, so a band
// or part of a JPEG started with the wrong rows above it shows.
inline QImage noisyPattern(int w, int h)
{
    QImage img = pattern(w, h);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] ^= qRgb((y * 37) & 255, (x * y) & 255, (y * y * 3) & 255);
    }
    return img;
}

// A JPEG's scan damaged at garbleAt percent of the file (0: not at all):
// 40 bytes of 0xFF, then a marker that cannot stand in a scan; then cut
// to cutAt percent of its length.
inline QByteArray damagedJpeg(QByteArray jpeg, int cutAt, int garbleAt)
{
    if (garbleAt > 0) {
        const qsizetype at = jpeg.size() * garbleAt / 100;
        for (qsizetype i = at; i < at + 40; ++i)
            jpeg[i] = char(0xFF);
        jpeg[at + 40] = char(0xC9);
    }
    jpeg.truncate(jpeg.size() * cutAt / 100);
    return jpeg;
}

// TJSAMP_* subsampling, TJSAMP_GRAY for gray; input RGB32 or Grayscale8.
inline QByteArray tjEncode(const QImage& img, int subsamp, int quality = 90, int flags = 0)
{
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const bool gray = img.format() == QImage::Format_Grayscale8;
    const int rc = tjCompress2(h, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(),
        gray ? TJPF_GRAY : TJPF_BGRX, &buf, &size, subsamp, quality, flags);
    QByteArray out;
    if (rc == 0)
        out = QByteArray(reinterpret_cast<const char*>(buf), qsizetype(size));
    tjFree(buf);
    tjDestroy(h);
    return out;
}

struct TjDecoded {
    int width = 0, height = 0, subsamp = -1, colorspace = -1;
    std::vector<unsigned char> pixels; // BGRX or gray
    bool ok = false;
};

// flags: TJFLAG_* (TJFLAG_FASTUPSAMPLE decodes without fancy upsampling).
inline TjDecoded tjDecode(const QByteArray& jpeg, bool gray, int flags = 0)
{
    TjDecoded d;
    tjhandle h = tjInitDecompress();
    auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    if (tjDecompressHeader3(h, data, jpeg.size(), &d.width, &d.height, &d.subsamp, &d.colorspace) == 0) {
        const int bpp = gray ? 1 : 4;
        d.pixels.resize(size_t(d.width) * d.height * bpp);
        d.ok = tjDecompress2(h, data, jpeg.size(), d.pixels.data(), d.width, d.width * bpp, d.height,
                   gray ? TJPF_GRAY : TJPF_BGRX, flags)
            == 0;
    }
    tjDestroy(h);
    return d;
}

// Encodes through libjpeg itself, for the forms TurboJPEG cannot write:
// configure adjusts the compressor after its defaults, row(y) gives each
// input row (components bytes per pixel in colorSpace).
inline QByteArray libjpegEncode(int w, int h, int components, J_COLOR_SPACE colorSpace,
    const std::function<void(jpeg_compress_struct&)>& configure, const std::function<const unsigned char*(int)>& row)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = colorSpace;
    jpeg_set_defaults(&c);
    configure(c);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = const_cast<JSAMPROW>(row(y));
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char*>(buf), qsizetype(size));
    free(buf);
    return out;
}

// Colour JPEG through libjpeg from an RGB32 picture, optionally arithmetic-
// coded and with a restart marker every restartRows MCU rows.
inline QByteArray libjpegRgb32(const QImage& img, bool arith, int restartRows = 0)
{
    return libjpegEncode(
        img.width(), img.height(), 4, JCS_EXT_BGRX,
        [&](jpeg_compress_struct& c) {
            c.arith_code = arith ? TRUE : FALSE;
            c.restart_in_rows = restartRows;
        },
        [&](int y) { return img.constScanLine(y); });
}

// Arithmetic-coded colour JPEG through libjpeg; input RGB32.
inline QByteArray libjpegArith(const QImage& img)
{
    return libjpegRgb32(img, true);
}

// CMYK through libjpeg itself: pixels are 4 bytes C, M, Y, K as stored.
inline QByteArray libjpegCmyk(int w, int h, const std::function<void(int, int, unsigned char*)>& pixel,
    bool adobeMarker, bool progressive = false)
{
    std::vector<unsigned char> line(size_t(w) * 4);
    return libjpegEncode(
        w, h, 4, JCS_CMYK,
        [&](jpeg_compress_struct& c) {
            jpeg_set_colorspace(&c, JCS_CMYK);
            jpeg_set_quality(&c, 95, TRUE);
            c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
            if (progressive)
                jpeg_simple_progression(&c);
        },
        [&](int y) {
            for (int x = 0; x < w; ++x)
                pixel(x, y, &line[size_t(x) * 4]);
            return static_cast<const unsigned char*>(line.data());
        });
}

// A JPEG with one more segment (FF marker, length, body) right after SOI.
inline QByteArray withSegment(const QByteArray& jpeg, unsigned char marker, const QByteArray& body)
{
    QByteArray seg;
    seg.append(char(0xFF));
    seg.append(char(marker));
    seg.append(char((body.size() + 2) >> 8));
    seg.append(char((body.size() + 2) & 0xFF));
    return jpeg.left(2) + seg + body + jpeg.mid(2);
}

// A JPEG carrying an ICC profile in APP2 chunks of at most 65519 bytes.
inline QByteArray withIccProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    const int chunk = 65519;
    const int count = int((profile.size() + chunk - 1) / chunk);
    QByteArray out = jpeg;
    for (int i = count - 1; i >= 0; --i) {
        QByteArray body("ICC_PROFILE\0", 12);
        body.append(char(i + 1));
        body.append(char(count));
        body += profile.mid(qsizetype(i) * chunk, chunk);
        out = withSegment(out, 0xE2, body);
    }
    return out;
}

// Sets the density of the JFIF header that TurboJPEG writes right after SOI.
inline QByteArray withDensity(QByteArray jpeg, int unit, int x, int y)
{
    jpeg[13] = char(unit);
    jpeg[14] = char(x >> 8);
    jpeg[15] = char(x & 0xFF);
    jpeg[16] = char(y >> 8);
    jpeg[17] = char(y & 0xFF);
    return jpeg;
}

// An EXIF block (APP1 body) as cameras write it: IFD0 with Make,
// Orientation and a pointer to the Exif IFD (DateTimeOriginal out of line,
// PixelXDimension as LONG, PixelYDimension as SHORT), then IFD1 with a JPEG
// thumbnail. thumbnailLast: the thumbnail ends the block; otherwise the
// DateTimeOriginal text follows it.
struct ExifFields {
    bool bigEndian = true;
    int orientation = 1;
    int pixelX = 0;
    int pixelY = 0;
    QByteArray thumbnail;
    bool thumbnailLast = true;
};

inline QByteArray exifBlock(const ExifFields& fields)
{
    QByteArray t;
    auto u16 = [&](int v) {
        char b[2];
        if (fields.bigEndian)
            qToBigEndian(quint16(v), b);
        else
            qToLittleEndian(quint16(v), b);
        t.append(b, 2);
    };
    auto u32 = [&](quint32 v) {
        char b[4];
        if (fields.bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        t.append(b, 4);
    };
    auto entry = [&](int tag, int type, quint32 count, quint32 value, bool isShort = false) {
        u16(tag);
        u16(type);
        u32(count);
        if (isShort) {
            u16(int(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    const QByteArray date("2024:01:02 03:04:05\0", 20);
    const quint32 ifd0 = 8, exifIfd = 50, ifd1 = 92;
    const quint32 thumbAt = fields.thumbnailLast ? 154 : 134;
    const quint32 dateAt = fields.thumbnailLast ? 134 : quint32(134 + fields.thumbnail.size());
    t.append(fields.bigEndian ? "MM" : "II", 2);
    u16(42);
    u32(ifd0);
    u16(3); // IFD0 at 8
    u16(0x010F);
    u16(2);
    u32(4);
    t.append("Cam\0", 4);
    entry(0x0112, 3, 1, quint32(fields.orientation), true);
    entry(0x8769, 4, 1, exifIfd);
    u32(ifd1);
    u16(3); // Exif IFD at 50
    entry(0x9003, 2, 20, dateAt);
    entry(0xA002, 4, 1, quint32(fields.pixelX));
    entry(0xA003, 3, 1, quint32(fields.pixelY), true);
    u32(0);
    u16(3); // IFD1 at 92
    entry(0x0103, 3, 1, 6, true);
    entry(0x0201, 4, 1, thumbAt);
    entry(0x0202, 4, 1, quint32(fields.thumbnail.size()));
    u32(0);
    if (fields.thumbnailLast) {
        t += date; // at 134
        t += fields.thumbnail; // at 154
    } else {
        t += fields.thumbnail; // at 134
        t += date;
    }
    return QByteArray("Exif\0\0", 6) + t;
}

// An APP1 "Exif" segment with the given orientation tag, inserted right
// after SOI. bigEndian chooses the TIFF byte order.
inline QByteArray withOrientation(const QByteArray& jpeg, int orientation, bool bigEndian = true)
{
    ExifFields fields;
    fields.bigEndian = bigEndian;
    fields.orientation = orientation;
    return withSegment(jpeg, 0xE1, exifBlock(fields));
}

// Offset of the first marker FF <code> in a JPEG, or -1.
inline int findMarker(const QByteArray& jpeg, unsigned char code)
{
    for (int i = 2; i + 1 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == code)
            return i;
    return -1;
}

// Comment segments inserted after SOI until the file is about `size` bytes:
// bytes that back nothing, for files that claim more than they hold.
inline QByteArray paddedTo(const QByteArray& jpeg, int size)
{
    QByteArray pad;
    while (jpeg.size() + pad.size() + 4 < size) {
        const int body = std::min(65533, int(size - jpeg.size() - pad.size() - 4));
        pad.append("\xFF\xFE", 2);
        pad.append(char((body + 2) >> 8));
        pad.append(char((body + 2) & 0xFF));
        pad.append(QByteArray(body, 'p'));
    }
    return jpeg.left(2) + pad + jpeg.mid(2);
}

// Writes entropy-coded bits MSB first, stuffing a zero after every FF.
class BitWriter {
public:
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = (m_byte << 1) | ((bits >> i) & 1);
            if (++m_used == 8)
                flushByte();
        }
    }
    // Pads the last byte with ones, as the format asks.
    QByteArray finish()
    {
        while (m_used)
            put(1, 1);
        return m_out;
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF)
            m_out.append('\0');
        m_byte = 0;
        m_used = 0;
    }
    QByteArray m_out;
    quint32 m_byte = 0;
    int m_used = 0;
};

// A gray progressive JPEG of side x side pixels written by hand, all blocks
// flat: a DC scan (one bit a block), then, when refinements >= 0, for each
// of the 63 AC coefficients a first scan and `refinements` refinement scans
// that cost next to nothing each (end-of-band runs) yet make the decoder
// visit every block. side must be a multiple of 8.
inline QByteArray handmadeProgressive(int side, int refinements)
{
    QByteArray j("\xFF\xD8", 2);
    auto segment = [&](uchar marker, const QByteArray& body) {
        j.append(char(0xFF));
        j.append(char(marker));
        j.append(char((body.size() + 2) >> 8));
        j.append(char((body.size() + 2) & 0xFF));
        j.append(body);
    };
    segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    QByteArray sof("\x08", 1);
    sof.append(char(side >> 8)).append(char(side & 0xFF)).append(char(side >> 8)).append(char(side & 0xFF));
    sof.append("\x01\x01\x11\x00", 4);
    segment(0xC2, sof);
    // DC: one code, "0" for a zero difference. AC: the fifteen end-of-band
    // runs EOBr (2^r blocks plus r bits more), four-bit code r each.
    QByteArray dc("\x00\x01", 2);
    dc.append(QByteArray(15, '\0')).append('\0');
    segment(0xC4, dc);
    QByteArray ac("\x10\x00\x00\x00\x0F", 5);
    ac.append(QByteArray(12, '\0'));
    for (int r = 0; r <= 14; ++r)
        ac.append(char(r << 4));
    segment(0xC4, ac);
    auto scan = [&](int ss, int se, int ah, int al, const QByteArray& data) {
        QByteArray sos("\x01\x01\x00", 3);
        sos.append(char(ss)).append(char(se)).append(char(ah << 4 | al));
        segment(0xDA, sos);
        j.append(data);
    };
    const qint64 blocks = qint64(side / 8) * (side / 8);
    {
        BitWriter dcBits;
        for (qint64 b = 0; b < blocks; ++b)
            dcBits.put(0, 1);
        scan(0, 0, 0, 0, dcBits.finish());
    }
    if (refinements >= 0) {
        BitWriter runs;
        for (qint64 left = blocks; left > 0;) {
            const qint64 run = std::min<qint64>(left, 32767);
            int r = 0;
            while ((qint64(2) << r) <= run)
                ++r;
            runs.put(quint32(r), 4);
            runs.put(quint32(run - (qint64(1) << r)), r);
            left -= run;
        }
        const QByteArray band = runs.finish();
        for (int k = 1; k <= 63; ++k) {
            scan(k, k, 0, refinements, band);
            for (int a = refinements; a >= 1; --a)
                scan(k, k, a, a - 1, band);
        }
    }
    j.append("\xFF\xD9", 2);
    return j;
}

// --- BMP writing ---------------------------------------------------------

inline void put16(QByteArray& b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
inline void put32(QByteArray& b, int at, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Colour of palette entry i, distinct for every i < 256.
inline QRgb paletteColour(int i)
{
    return qRgb((i * 37) & 255, (i * 91 + 40) & 255, 255 - i);
}
// Palette index of pixel (x, y) for a bpp-bit picture.
inline int indexAt(int x, int y, int bpp)
{
    return (x + 3 * y) % (1 << bpp);
}
// Direct colour of pixel (x, y) for 24/32-bit pictures.
inline QRgb directAt(int x, int y)
{
    return qRgb((x * 40) & 255, (y * 60) & 255, (x * y * 7 + 100) & 255);
}

// BITMAPINFOHEADER file; bpp 1/4/8 paletted, 24/32 direct. topDown stores a
// negative height. rle8 (bpp 8 only) compresses rows as runs.
inline QByteArray makeBmp(int w, int h, int bpp, bool topDown = false, bool rle8 = false)
{
    const int colours = bpp <= 8 ? (1 << bpp) : 0;
    QByteArray pixels;
    if (rle8) {
        for (int row = 0; row < h; ++row) {
            const int y = h - 1 - row;
            int x = 0;
            while (x < w) {
                int run = 1;
                while (x + run < w && run < 255 && indexAt(x + run, y, 8) == indexAt(x, y, 8))
                    ++run;
                pixels.append(char(run));
                pixels.append(char(indexAt(x, y, 8)));
                x += run;
            }
            pixels.append("\0\0", 2);
        }
        pixels.append("\0\1", 2);
    } else {
        const int rowBytes = (w * bpp + 31) / 32 * 4;
        for (int row = 0; row < h; ++row) {
            const int y = topDown ? row : h - 1 - row;
            QByteArray line(rowBytes, '\0');
            for (int x = 0; x < w; ++x) {
                if (bpp <= 8) {
                    const int bit = x * bpp;
                    const int shift = 8 - bpp - bit % 8;
                    line[bit / 8] = char(uchar(line[bit / 8]) | (indexAt(x, y, bpp) << shift));
                } else {
                    const QRgb c = directAt(x, y);
                    const int at = x * (bpp / 8);
                    line[at] = char(qBlue(c));
                    line[at + 1] = char(qGreen(c));
                    line[at + 2] = char(qRed(c));
                }
            }
            pixels += line;
        }
    }
    const int offBits = 14 + 40 + colours * 4;
    QByteArray file(offBits, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, offBits + pixels.size());
    put32(file, 10, offBits);
    put32(file, 14, 40);
    put32(file, 18, w);
    put32(file, 22, topDown ? -h : h);
    put16(file, 26, 1);
    put16(file, 28, bpp);
    put32(file, 30, rle8 ? 1 : 0);
    put32(file, 34, pixels.size());
    put32(file, 46, colours);
    for (int i = 0; i < colours; ++i) {
        const QRgb c = paletteColour(i);
        file[54 + i * 4] = char(qBlue(c));
        file[54 + i * 4 + 1] = char(qGreen(c));
        file[54 + i * 4 + 2] = char(qRed(c));
    }
    return file + pixels;
}

// A BMP with a 40-byte info header from its parts, for files no writer
// would make: the palette as given (clrUsed as given, 0 = all), the pixel
// data as stored, and the pixel offset where the test puts it (-1: right
// after the masks and the palette).
struct BmpParts {
    int width = 1;
    int height = 1;
    int bpp = 8;
    quint32 compression = 0;
    std::vector<QRgb> palette;
    quint32 clrUsed = 0;
    QByteArray masks; // written right after the header
    QByteArray pixels;
    int offBits = -1;
};

inline QByteArray makeBmp(const BmpParts& p)
{
    QByteArray tables = p.masks;
    for (QRgb c : p.palette) {
        tables.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }
    const int offBits = p.offBits >= 0 ? p.offBits : 54 + int(tables.size());
    QByteArray file(54, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 2, 54 + tables.size() + p.pixels.size());
    put32(file, 10, offBits);
    put32(file, 14, 40);
    put32(file, 18, p.width);
    put32(file, 22, p.height);
    put16(file, 26, 1);
    put16(file, 28, p.bpp);
    put32(file, 30, p.compression);
    put32(file, 34, p.pixels.size());
    put32(file, 46, p.clrUsed);
    return file + tables + p.pixels;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// BMPs no honest writer makes, named by what is odd about them, with the
// palette index every pixel must get (top row first; -1 = black; none:
// the file must be refused). Palette entry i is paletteColour(i).
struct CraftedBmp {
    const char* name;
    QByteArray file;
    std::vector<int> indices;
};

inline std::vector<CraftedBmp> craftedBmps()
{
    std::vector<QRgb> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(paletteColour(i));
    std::vector<CraftedBmp> out;

    BmpParts rle;
    rle.width = 4, rle.height = 3, rle.compression = 1, rle.palette = palette;
    rle.pixels = bytes({ 4, 5, 0, 1 });
    out.push_back({ "rle8 ends the bitmap early", makeBmp(rle), { 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5 } });
    rle.pixels = bytes({ 2, 5, 0, 2, 1, 1, 1, 6, 0, 1 });
    out.push_back({ "rle8 delta", makeBmp(rle), { 0, 0, 0, 0, 0, 0, 0, 6, 5, 5, 0, 0 } });
    rle.pixels = bytes({ 1, 5, 0, 0, 0, 0, 4, 6, 0, 1 });
    out.push_back({ "rle8 short lines", makeBmp(rle), { 6, 6, 6, 6, 0, 0, 0, 0, 5, 0, 0, 0 } });
    rle.pixels = bytes({ 0, 6, 1, 2, 3, 4, 5, 6, 0, 1 });
    out.push_back({ "rle8 absolute run past the row end", makeBmp(rle), { 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4 } });
    rle.bpp = 4, rle.compression = 2;
    rle.pixels = bytes({ 3, 0x56, 0, 2, 0, 1, 0, 3, 0x78, 0x90, 0, 1 });
    out.push_back({ "rle4 delta and absolute", makeBmp(rle), { 0, 0, 0, 0, 0, 0, 0, 7, 5, 6, 5, 0 } });

    BmpParts plain;
    plain.width = 4, plain.height = 1, plain.bpp = 8;
    plain.palette.assign(palette.begin(), palette.begin() + 4);
    plain.pixels = bytes({ 3, 20, 1, 200 });
    out.push_back({ "pixel data where the palette would go on", makeBmp(plain), { 3, -1, 1, -1 } });
    plain.palette.resize(2), plain.clrUsed = 2, plain.pixels = bytes({ 0, 1, 7, 255 });
    out.push_back({ "indices past the palette", makeBmp(plain), { 0, 1, -1, -1 } });

    BmpParts fields;
    fields.width = 1, fields.height = 1, fields.bpp = 32, fields.compression = 3;
    fields.masks = bytes({ 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0 });
    fields.pixels = bytes({ 1, 2, 3, 4 });
    fields.offBits = 54 + 4;
    out.push_back({ "pixel data inside the bit masks", makeBmp(fields), {} });
    BmpParts header;
    header.width = 1, header.height = 1, header.bpp = 24, header.pixels = bytes({ 1, 2, 3, 0 });
    header.offBits = 40;
    out.push_back({ "pixel data inside the header", makeBmp(header), {} });
    return out;
}

inline QRgb expectedBmpPixel(int x, int y, int bpp)
{
    return bpp <= 8 ? paletteColour(indexAt(x, y, bpp)) : directAt(x, y);
}

} // namespace fixtures
