/*
 * Decodes one page of a TIFF into rows, by one of two paths that Setup chooses once OpenFile or
 * OpenMemory has a handle. Contiguous 8- or 16-bit unsigned gray or RGB is read as stored, by
 * scanline or by row of tiles, and turned by Convert; other kinds go through libtiff's RGBA reader
 * in chunks of rows. ReadRows walks m_next downward and refills the band or raster when the next
 * row lies below it. Rows of tiles from a file may be decoded on several threads, each with its
 * own handle, all reporting errors into one message.
 */
#include "codec/TiffDecoder.h"

#include "base/MemoryBudget.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <thread>
#include <mutex>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <tiffio.h>

namespace {


// libtiff may take no more than this in one allocation (a strip, a tile, a
// table); a file asking for more is damaged or hostile.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(512) << 20;
// Rows the RGBA reader makes at a time when the file's strips are taller.
constexpr qint64 kRgbaChunkBytes = qint64(32) << 20;

// How far each compression can inflate its data, for the header check; 0
// where no useful bound is known (JPEG, CCITT, the newer codecs).
qint64 inflationBound(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        // Two bytes of PackBits stand for at most 128 bytes, hence 64 to one.
        return 64;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        return 1100;
    case COMPRESSION_LZW:
        return 4100; // a 12-bit code stands for at most 4096 bytes
    default:
        return 0;
    }
}

// A TIFF in memory, for libtiff's client interface.
struct MemoryFile {
    // Borrowed from the array given to OpenMemory, not copied: those bytes must stay in place for
    // as long as the handle is read.
    const uchar* data = nullptr;
    toff_t size = 0;
    toff_t pos = 0;

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n)
    {
        auto* m = static_cast<MemoryFile*>(h);
        // A position at or past the end reads nothing; this also keeps size - pos below from
        // wrapping. Near the end the read is short: size 100, pos 90 and n 20 give 10 bytes.
        if (n <= 0 || m->pos >= m->size)
            return 0;
        const tmsize_t k = tmsize_t(std::min<toff_t>(toff_t(n), m->size - m->pos));
        std::memcpy(buf, m->data + m->pos, size_t(k));
        m->pos += toff_t(k);
        return k;
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t Seek(thandle_t h, toff_t off, int whence)
    {
        auto* m = static_cast<MemoryFile*>(h);
        toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
        // toff_t is unsigned, so a sum past its maximum would wrap round to a small position; such
        // a seek is refused and pos stays put. Seeking past the end is allowed, and Read then
        // returns 0.
        if (off > std::numeric_limits<toff_t>::max() - base)
            return toff_t(-1);
        m->pos = base + off;
        return m->pos;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
    static int Map(thandle_t h, void** base, toff_t* size)
    {
        // The buffer itself serves as the mapping, so libtiff can read from it without copying
        // through Read, and Unmap has nothing to release.
        auto* m = static_cast<MemoryFile*>(h);
        *base = const_cast<uchar*>(m->data);
        *size = m->size;
        return 1;
    }
    static void Unmap(thandle_t, void*, toff_t) { }
};

} // namespace

// The libtiff handles, the buffers of the path in use and the first error. Its address is given to
// libtiff for the error handler, and that of memory for the client calls, so it must stay where it
// is while a handle is open.
struct TiffDecoder::Impl {
    TIFF* tif = nullptr;
    MemoryFile memory;
    QString message; // libtiff's first error
    int pages = 1;
    bool tiled = false;

    // Samples as stored (the direct path).
    bool direct = true;
    // Samples of a stored pixel, extra ones included: the step from one pixel to the next in
    // Convert.
    int spp = 1;
    int bits = 8;
    int colours = 1; // 1 gray, 3 RGB
    bool alpha = false;
    bool associated = false;
    bool minIsWhite = false;
    uint32_t tileW = 0, tileH = 0;
    std::vector<uchar> line; // one stored scanline
    std::vector<uchar> tile; // one stored tile
    std::vector<uchar> band; // a row of tiles, stored samples
    // With bandRows at 0 the band ends at row -1, so row 0 counts as below it and the first read
    // fills it. rasterTop and rasterRows start the same way.
    int bandTop = -1;
    int bandRows = 0;
    // Tiles decoded on several threads, each through a handle of its own
    // on the same file (a libtiff handle serves one thread); opened when the
    // first row of tiles is read.
    QString path; // empty: read from memory, on one thread
    int page = 0;
    int threads = 1;
    // Set before the opening is tried, so a handle that fails is not tried again at every row of
    // tiles.
    bool extraOpened = false;
    std::vector<TIFF*> extra;
    std::vector<std::vector<uchar>> extraTiles; // one stored tile for each
    // Setup takes it from m_format for tiled files: 1 for 8-bit gray, 4 for 8-bit colour, 8 for
    // 16-bit colour.
    int outBytes = 4; // bytes of a pixel as handed out
    // Guards message while several handles decode. Damaged reads it without the lock, which holds
    // because ReadTileRow joins its helpers before it returns.
    std::mutex messageLock;

    // The RGBA reader (everything else).
    TIFFRGBAImage rgba {};
    bool rgbaStarted = false;
    std::vector<uint32_t> raster;
    int rasterTop = -1;
    int rasterRows = 0;
    int chunkRows = 0;

    ~Impl()
    {
        // The RGBA reader works on tif, so it is ended before that handle closes.
        if (rgbaStarted)
            TIFFRGBAImageEnd(&rgba);
        for (TIFF* t : extra)
            TIFFClose(t);
        if (tif)
            TIFFClose(tif);
    }

    static int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
    {
        auto* d = static_cast<Impl*>(user);
        const std::lock_guard<std::mutex> lock(d->messageLock);
        // Only the first error is kept, since later ones are often just its consequences. Text
        // beyond 299 bytes is cut off.
        if (d->message.isEmpty()) {
            char text[300];
            std::vsnprintf(text, sizeof text, fmt, ap);
            d->message = QString::fromLocal8Bit(text);
            Q_UNUSED(module);
        }
        return 1; // handled: nothing on stderr
    }
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
    // How every open reads: allocations capped, errors kept for the message
    // and warnings silent. Null when even that cannot be had.
    TIFFOpenOptions* OpenOptions()
    {
        // The caller frees the options once its open has returned.
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        if (opts) {
            TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
            TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, this);
            TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, this);
        }
        return opts;
    }

    QString Damaged() const
    {
        return message.isEmpty() ? QCoreApplication::translate("TiffDecoder", "TIFF 文件已损坏") : QCoreApplication::translate("TiffDecoder", "TIFF 文件已损坏：%1").arg(message);
    }

    void Convert(const uchar* in, uchar* out, int width) const;
    // The row of tiles from top into band (rows of width pixels); false
    // when a tile cannot be read.
    bool ReadTileRow(int top, int rows, int width);
};

// Each thread takes the next tile number from a shared counter, reads that tile through its own
// handle and converts it into that tile's columns of band, so no two threads write the same bytes.
// The calling thread works too, through tif.
bool TiffDecoder::Impl::ReadTileRow(int top, int rows, int width)
{
    const qsizetype pixelBytes = qsizetype(spp) * (bits / 8);
    const qsizetype bandStride = qsizetype(width) * outBytes;
    // Rounded up, so a partly covered last tile counts: width 1000 with tiles of 256 gives 1255 /
    // 256 = 4.
    const int tiles = int((uint32_t(width) + tileW - 1) / tileW);
    // The handles beyond the first, once: any that will not open leaves
    // the work to those that did.
    if (!extraOpened && threads > 1 && tiles > 1 && !path.isEmpty()) {
        extraOpened = true;
        // Starts at 1 because tif is the first handle, and stops at the number of tiles, beyond
        // which a thread would find no work.
        for (int k = 1; k < std::min(threads, tiles); ++k) {
            TIFFOpenOptions* opts = OpenOptions();
            TIFF* t = opts ? TIFFOpenExt(QFile::encodeName(path).constData(), "rm", opts) : nullptr;
            if (opts)
                TIFFOpenOptionsFree(opts);
            // A fresh handle stands at the first page, so it must be moved to the page tif is
            // reading.
            if (t && page > 0 && !TIFFSetDirectory(t, tdir_t(page))) {
                TIFFClose(t);
                t = nullptr;
            }
            if (!t)
                break;
            try {
                // The buffer comes before the handle is added, so that extra[k] has its tile at
                // extraTiles[k].
                extraTiles.emplace_back(tile.size());
            } catch (const std::bad_alloc&) {
                TIFFClose(t);
                break;
            }
            extra.push_back(t);
        }
    }
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    const auto work = [&](TIFF* handle, uchar* buffer) {
        // The atomic increment gives each tile to one thread only; once a read fails, the others
        // stop before their next tile.
        for (int i = next++; i < tiles && !failed; i = next++) {
            const uint32_t x = uint32_t(i) * tileW;
            if (TIFFReadTile(handle, buffer, x, uint32_t(top), 0, 0) < 0) {
                failed = true;
                return;
            }
            // The last tile may hang over the right edge: at width 1000 the tile at x = 768 gives
            // 232 columns, not 256.
            const int cols = int(std::min<qsizetype>(tileW, width - qsizetype(x)));
            // Stored rows lie a full tile width apart even where fewer columns are used, and rows
            // leaves out what hangs below the picture.
            for (int r = 0; r < rows; ++r)
                Convert(buffer + qsizetype(r) * tileW * pixelBytes, band.data() + r * bandStride + qsizetype(x) * outBytes, cols);
        }
    };
    std::vector<std::thread> helpers;
    // An exception must not leave past running helpers: destroying a std::thread that was not
    // joined ends the program.
    try {
        for (size_t k = 0; k < extra.size(); ++k)
            helpers.emplace_back(work, extra[k], extraTiles[k].data());
    } catch (const std::exception&) {
        // Fewer helpers (no thread or memory to be had): this one does the rest.
    }
    work(tif, tile.data());
    // The helpers use next, failed and band by reference, so all of them must be done before this
    // returns.
    for (std::thread& t : helpers)
        t.join();
    return !failed;
}

// One stored row to the output layout: gray8/16, BGRX/BGRA 8-bit or
// RGBA 16-bit, unassociated alpha.
void TiffDecoder::Impl::Convert(const uchar* in, uchar* out, int width) const
{
    // The common layouts first, each a loop of its own: the general one
    // below decides every case at every pixel and costs several times as
    // much, on the threads that decode.
    if (bits == 8 && colours == 3 && !associated && (spp == 4 || (spp == 3 && !alpha))) {
        if (spp == 4) {
            RowLayout::SwapRedBlue(in, out, width);
        } else { // R G B to B G R FF
            for (int x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 0xff;
            }
        }
        return;
    }
    if (bits == 8 && colours == 1 && spp == 1 && !minIsWhite) {
        std::memcpy(out, in, size_t(width));
        return;
    }
    // What remains at 8 bits: inverted gray, gray with alpha, associated alpha, and pixels with
    // further extra samples, which the step of spp passes over.
    if (bits == 8) {
        for (int x = 0; x < width; ++x, in += spp) {
            uchar g = in[0];
            if (minIsWhite)
                g = uchar(255 - g);
            // Gray that carries alpha is repeated in all three colours, since the gray layouts
            // have no room for alpha.
            const uchar r = colours == 3 ? in[0] : g;
            const uchar gg = colours == 3 ? in[1] : g;
            const uchar b = colours == 3 ? in[2] : g;
            if (colours == 1 && !alpha) {
                *out++ = g;
                continue;
            }
            // Alpha is the first sample after the colours: in[1] for gray, in[3] for RGB.
            uchar a = alpha ? in[colours] : 255;
            uchar rgb[3] = { r, gg, b };
            // Divides the alpha back out, rounding to the nearest: v = 64 at a = 128 gives (16320
            // + 64) / 128 = 128. Zero alpha gives black instead of a division by zero, and min
            // catches a colour greater than its alpha.
            if (alpha && associated)
                for (uchar& v : rgb)
                    v = a ? uchar(std::min(255, (v * 255 + a / 2) / a)) : 0;
            *out++ = rgb[2];
            *out++ = rgb[1];
            *out++ = rgb[0];
            *out++ = a;
        }
        return;
    }
    // libtiff has already put 16-bit samples in native byte order. These layouts keep R G B A
    // order, unlike the 8-bit ones, so nothing is swapped.
    const auto* s = reinterpret_cast<const quint16*>(in);
    auto* o = reinterpret_cast<quint16*>(out);
    for (int x = 0; x < width; ++x, s += spp) {
        quint16 g = s[0];
        if (minIsWhite)
            g = quint16(65535 - g);
        if (colours == 1 && !alpha) {
            *o++ = g;
            continue;
        }
        quint16 rgb[3] = { colours == 3 ? s[0] : g, colours == 3 ? s[1] : g, colours == 3 ? s[2] : g };
        const quint16 a = alpha ? s[colours] : 65535;
        // The 8-bit rule again. The largest sum, 65535 * 65535 + 32767 = 4294868992, still fits 32
        // unsigned bits.
        if (alpha && associated)
            for (quint16& v : rgb)
                v = a ? quint16(std::min<quint32>(65535, (quint32(v) * 65535 + a / 2) / a)) : 0;
        *o++ = rgb[0];
        *o++ = rgb[1];
        *o++ = rgb[2];
        *o++ = a;
    }
}

TiffDecoder::TiffDecoder()
    : m_d(std::make_unique<Impl>())
{
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TiffDecoder::~TiffDecoder() = default;

int TiffDecoder::PageCount() const
{
    return m_d->pages;
}

bool TiffDecoder::IsTiled() const
{
    return m_d->tiled;
}

bool TiffDecoder::OpenFile(const QString& path, int page)
{
    TIFFOpenOptions* opts = m_d->OpenOptions();
    if (!opts) {
        m_error = QCoreApplication::translate("TiffDecoder", "内存不足，无法打开 TIFF");
        return false;
    }
    // Read, not mapped: a mapped file counts its pages to the process as
    // they are touched, so a gigapixel TIFF would look like gigabytes in use.
    m_d->tif = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", opts);
    TIFFOpenOptionsFree(opts);
    if (!m_d->tif) {
        m_error = m_d->Damaged();
        return false;
    }
    // A path is what lets ReadTileRow open further handles; OpenMemory leaves it empty, so memory
    // is read on one thread.
    m_d->path = path;
    m_d->page = page;
    return Setup(page, QFile(path).size());
}

bool TiffDecoder::OpenMemory(const QByteArray& data, int page)
{
    m_d->memory.data = reinterpret_cast<const uchar*>(data.constData());
    m_d->memory.size = toff_t(data.size());
    TIFFOpenOptions* opts = m_d->OpenOptions();
    if (!opts) {
        m_error = QCoreApplication::translate("TiffDecoder", "内存不足，无法打开 TIFF");
        return false;
    }
    m_d->tif = TIFFClientOpenExt("memory", "r", &m_d->memory, MemoryFile::Read, MemoryFile::Write, MemoryFile::Seek,
        MemoryFile::Close, MemoryFile::Size, MemoryFile::Map, MemoryFile::Unmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!m_d->tif) {
        m_error = m_d->Damaged();
        return false;
    }
    return Setup(page, data.size());
}

// Checks page, size, compression and the claimed amount of data before any buffer is sized from
// them, then chooses the path, allocates for it and reads profile and density. On false, m_error
// holds the reason.
bool TiffDecoder::Setup(int page, qint64 fileSize)
{
    Impl& d = *m_d;
    TIFF* tif = d.tif;
    // Capped at 1048576 so that the count fits an int; later pages cannot be opened.
    d.pages = int(std::min<tdir_t>(TIFFNumberOfDirectories(tif), 1 << 20));
    if (page < 0 || page >= d.pages) {
        m_error = QCoreApplication::translate("TiffDecoder", "TIFF 文件没有第 %1 页（共 %n 页）", nullptr, d.pages).arg(page + 1);
        return false;
    }
    if (page > 0 && !TIFFSetDirectory(tif, tdir_t(page))) {
        m_error = d.Damaged();
        return false;
    }
    if (d.pages > 1)
        m_note = QCoreApplication::translate("TiffDecoder", "这个 TIFF 文件有 %1 页，打开的是第 %2 页").arg(d.pages).arg(page + 1);

    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // This tag has no default, so its absence is remembered: without it the page is neither gray
    // nor RGB below and goes to the RGBA reader.
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    // The width limit keeps a row of the widest layout, 8 bytes a pixel, within an int: 268435455
    // * 8 = 2147483640.
    if (w < 1 || h < 1 || w > 0x7fffffffu / 8 || h > 0x7fffffffu) {
        m_error = QCoreApplication::translate("TiffDecoder", "TIFF 图片的尺寸无效（%1 × %2）").arg(w).arg(h);
        return false;
    }
    if (!TIFFIsCODECConfigured(compression)) {
        m_error = QCoreApplication::translate("TiffDecoder", "不支持这个 TIFF 文件的压缩方式（%1）").arg(compression);
        return false;
    }
    const qint64 stored = qint64(h) * ((qint64(w) * spp * bps + 7) / 8);
    // Pictures within the allowance and compressions without a bound pass untested. Beyond that, a
    // deflate file of 100000 bytes can back at most 110000000 bytes of samples.
    if (const qint64 bound = inflationBound(compression); bound > 0 && stored > kInflationAllowance
        && stored > bound * std::max<qint64>(fileSize, 1)) {
        m_error = QCoreApplication::translate("TiffDecoder", "TIFF 文件的数据不足以构成 %1 × %2 的图片（文件可能被截断或是伪造的）").arg(w).arg(h);
        return false;
    }
    m_width = int(w);
    m_height = int(h);
    // Only reported, not applied: rows come out as stored. A value outside 1 to 8 counts as
    // upright.
    m_orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    d.tiled = TIFFIsTiled(tif) != 0;

    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (hasPhotometric && photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libjpeg turns YCbCr into RGB for us.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // Treated as RGB from here on, so such a page can take the direct path.
        photometric = PHOTOMETRIC_RGB;
    }
    const bool grayKind = hasPhotometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const bool rgbKind = hasPhotometric && photometric == PHOTOMETRIC_RGB;
    d.colours = rgbKind ? 3 : 1;
    // Palettes, separate planes, floating-point samples and other depths fail this test. The last
    // condition matters to Convert, which reads three samples of every RGB pixel.
    d.direct = planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16)
        && (grayKind || rgbKind) && spp >= d.colours;
    if (d.direct) {
        d.spp = spp;
        d.bits = bps;
        d.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        d.alpha = spp > d.colours;
        // extra[0] describes the sample Convert takes as alpha. Unless it is marked associated,
        // the colours are taken as not premultiplied.
        d.associated = d.alpha && extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
        m_format = RowLayout::For(d.colours == 1, d.alpha, bps == 16);
        try {
            if (d.tiled) {
                TIFFGetField(tif, TIFFTAG_TILEWIDTH, &d.tileW);
                TIFFGetField(tif, TIFFTAG_TILELENGTH, &d.tileH);
                const tmsize_t tileSize = TIFFTileSize(tif);
                // Convert reads this many bytes from a full tile, so a smaller tile size would
                // send it past the end of the buffer.
                if (d.tileW < 1 || d.tileH < 1 || tileSize <= 0
                    || qint64(tileSize) < qint64(d.tileW) * d.tileH * spp * (bps / 8)) {
                    m_error = d.Damaged();
                    return false;
                }
                // The band holds rows as handed out (each tile converted as it
                // is read, on the thread that read it).
                d.outBytes = QImage::toPixelFormat(m_format).bitsPerPixel() / 8;
                // A picture lower than one tile needs only its own rows. At width 4000, tiles 256
                // high and 4 bytes a pixel, the band is 4096000 bytes.
                const qint64 bandBytes = qint64(std::min<uint32_t>(d.tileH, h)) * w * d.outBytes;
                m_working = bandBytes + tileSize;
                if (m_working > MemoryBudget::Available()) {
                    m_error = MemoryBudget::TooBig(m_working, MemoryBudget::Available());
                    return false;
                }
                d.tile.resize(size_t(tileSize));
                d.band.resize(size_t(bandBytes));
            } else {
                const tmsize_t lineSize = TIFFScanlineSize(tif);
                // As with tiles, the line must hold every sample Convert will read from it.
                if (lineSize <= 0 || qint64(lineSize) < qint64(w) * spp * (bps / 8)) {
                    m_error = d.Damaged();
                    return false;
                }
                d.line.resize(size_t(lineSize));
                m_working = lineSize;
            }
        } catch (const std::bad_alloc&) {
            m_error = QCoreApplication::translate("TiffDecoder", "内存不足，无法读取 TIFF");
            return false;
        }
    } else {
        char why[1024] = {};
        // The 0 asks libtiff to carry on after a decoding error instead of stopping at the first.
        if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&d.rgba, tif, 0, why)) {
            m_error = QCoreApplication::translate("TiffDecoder", "无法读取这种 TIFF：%1").arg(QString::fromLocal8Bit(why));
            return false;
        }
        // Set only after a successful begin, as the destructor ends the reader on the strength of
        // it.
        d.rgbaStarted = true;
        // Rows as stored; the orientation is the caller's to apply.
        d.rgba.req_orientation = d.rgba.orientation;
        d.alpha = d.rgba.alpha != 0;
        m_format = RowLayout::For(false, d.alpha, false);
        uint32_t chunk = 0;
        if (d.tiled)
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunk);
        else
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &chunk);
        // Rows that fit in 32 MiB: at width 8000 a row takes 32000 bytes, which gives 1048 rows.
        const qint64 most = std::max<qint64>(1, kRgbaChunkBytes / (qint64(w) * 4));
        // A whole strip or tile height where it fits, so that it need not be decoded again for the
        // next chunk. Taller ones are cut to most, though not below 16 rows, and never beyond the
        // picture; a missing strip height, which defaults to a huge number, is cut the same way.
        d.chunkRows = int(std::clamp<qint64>(chunk, 1, std::min<qint64>(h, std::max<qint64>(most, 16))));
        m_working = qint64(d.chunkRows) * w * 4;
        try {
            d.raster.resize(size_t(d.chunkRows) * w);
        } catch (const std::bad_alloc&) {
            m_error = QCoreApplication::translate("TiffDecoder", "内存不足，无法读取 TIFF");
            return false;
        }
    }

    uint32_t profileSize = 0;
    void* profile = nullptr;
    // The profile's memory belongs to libtiff, so its bytes are copied. An empty one, or one of 64
    // MiB or more, is left out without failing the open.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile && profileSize > 0
        && profileSize < (64u << 20))
        m_metadata.iccProfile = QByteArray(static_cast<const char*>(profile), int(profileSize));
    float xRes = 0, yRes = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xRes) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yRes)) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        const int x = int(xRes + 0.5f), y = int(yRes + 0.5f);
        // Density is kept only when both directions, rounded to whole numbers, lie within 1 to
        // 65535; 299.99 becomes 300.
        if (x >= 1 && y >= 1 && x <= 0xFFFF && y <= 0xFFFF) {
            m_metadata.hasDensity = true;
            m_metadata.densityUnit = unit == RESUNIT_CENTIMETER ? PictureMetadata::PerCentimetre
                : unit == RESUNIT_INCH                          ? PictureMetadata::PerInch
                                                                : PictureMetadata::AspectOnly;
            m_metadata.xDensity = x;
            m_metadata.yDensity = y;
        }
    }
    return true;
}

void TiffDecoder::SetDecodeThreads(int threads)
{
    // Must come before the first row of tiles to be sure of effect: once ReadTileRow has opened
    // its extra handles, their number stays.
    m_d->threads = std::max(1, threads);
}

bool TiffDecoder::DecodesInBursts() const
{
    // The same conditions under which ReadTileRow can share its tiles among threads.
    return m_d->direct && m_d->tiled && !m_d->path.isEmpty();
}

int TiffDecoder::ReadRows(uchar* dest, qsizetype stride, int count)
{
    Impl& d = *m_d;
    // Gives -1 after an earlier failure and 0 after the last row; both are returned as they are.
    count = RowsFor(count);
    if (count <= 0)
        return count;
    try {
        for (int i = 0; i < count; ++i) {
            const int row = m_next;
            uchar* out = dest + qsizetype(i) * stride;
            if (!d.direct) {
                if (row >= d.rasterTop + d.rasterRows) {
                    const int rows = std::min(d.chunkRows, m_height - row);
                    d.rgba.row_offset = row;
                    d.rgba.col_offset = 0;
                    if (!TIFFRGBAImageGet(&d.rgba, d.raster.data(), uint32_t(m_width), uint32_t(rows)))
                        return Fail(d.Damaged());
                    // Noted only after the read succeeded, so the raster never claims rows it does
                    // not hold.
                    d.rasterTop = row;
                    d.rasterRows = rows;
                }
                const uint32_t* in = d.raster.data() + size_t(row - d.rasterTop) * size_t(m_width);
                auto* px = reinterpret_cast<QRgb*>(out);
                for (int x = 0; x < m_width; ++x) {
                    // libtiff packs red in the lowest byte and QRgb has blue there, so the
                    // channels are taken apart and put together again.
                    const uint32_t v = in[x];
                    const QRgb c = qRgba(int(TIFFGetR(v)), int(TIFFGetG(v)), int(TIFFGetB(v)), int(TIFFGetA(v)));
                    // libtiff hands alpha premultiplied.
                    px[x] = d.alpha ? qUnpremultiply(c) : (c | 0xFF000000u);
                }
            } else if (!d.tiled) {
                // Rows are asked for strictly from top to bottom; going back within a compressed
                // strip would make libtiff decode it again from its start.
                if (TIFFReadScanline(d.tif, d.line.data(), uint32_t(row), 0) < 0)
                    return Fail(d.Damaged());
                d.Convert(d.line.data(), out, m_width);
            } else {
                const qsizetype bandStride = qsizetype(m_width) * d.outBytes;
                if (row >= d.bandTop + d.bandRows) {
                    // Tiles are read from their top edge: with tiles 256 high, row 300 gives top
                    // 256. In a picture 600 rows high, the last band starts at 512 and has 88
                    // rows.
                    const int top = row - row % int(d.tileH);
                    const int rows = std::min<int>(int(d.tileH), m_height - top);
                    if (!d.ReadTileRow(top, rows, m_width))
                        return Fail(d.Damaged());
                    d.bandTop = top;
                    d.bandRows = rows;
                }
                std::memcpy(out, d.band.data() + (row - d.bandTop) * bandStride, size_t(bandStride));
            }
            // Moves on only when the row is complete, so after a failure m_next is the row that
            // could not be read.
            ++m_next;
        }
    } catch (const std::bad_alloc&) {
        return Fail(QCoreApplication::translate("TiffDecoder", "内存不足，无法读取 TIFF"));
    }
    // A read delivers every row RowsFor allowed or fails; it does not stop short.
    return count;
}
