#include "codec/PngReader.h"

#include "base/MemoryBudget.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

namespace {


// Widest row any layout may have, so width * 8 bytes stays in int.
constexpr png_uint_32 kMaxSide = 0x7fffffffu / 8;
// Ancillary chunks (profiles, anything kept in memory) above this are
// passed over with a warning.
constexpr png_alloc_size_t kMaxChunk = png_alloc_size_t(32) << 20;

} // namespace

struct PngReader::Impl {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<QIODevice> device;
    bool truncated = false;
    bool interlaced = false;
    int passes = 1;
    char message[200] = {};
    std::vector<uchar> whole; // interlaced files only
    bool wholeRead = false;
    // 8-bit colour comes from libpng as R G B A (or X) and is turned to the
    // rows' B G R A here rather than by libpng: on a large picture the
    // reading thread is the one everything waits for, and a caller that
    // uses the rows on other threads can have the swap done there.
    bool swaps = false;
    bool deferred = false;
    EarlyProgress earlyProgress;
    EarlyLook earlyLook;
    bool stopped = false; // by earlyProgress

    ~Impl()
    {
        if (png)
            png_destroy_read_struct(&png, &info, nullptr);
    }

    static void OnError(png_structp p, png_const_charp text)
    {
        auto* d = static_cast<Impl*>(png_get_error_ptr(p));
        std::snprintf(d->message, sizeof d->message, "%s", text ? text : "");
        png_longjmp(p, 1);
    }
    static void OnWarning(png_structp, png_const_charp) { }
    static void OnRead(png_structp p, png_bytep data, size_t length)
    {
        auto* d = static_cast<Impl*>(png_get_io_ptr(p));
        const qint64 got = d->device->read(reinterpret_cast<char*>(data), qint64(length));
        if (got != qint64(length)) {
            d->truncated = true;
            png_error(p, "read past the end");
        }
    }

    QString Reason() const
    {
        if (truncated)
            return QCoreApplication::translate("PngReader", "PNG 文件不完整（数据提前结束）");
        return QCoreApplication::translate("PngReader", "PNG 文件已损坏：%1").arg(QString::fromLatin1(message));
    }

    // The functions holding setjmp keep only trivially destructible locals,
    // so a longjmp out of libpng skips no destructor.
    bool ReadHeader();
    bool Rows(uchar* dest, qsizetype stride, int count);
    // One pass of an interlaced file into the whole picture's rows, its
    // pixels in their places; *done counts the pixels of every pass read.
    bool ReadPass(int pass, uchar* rows, qsizetype stride, int width, int height, qint64* done);
};

bool PngReader::Impl::ReadHeader()
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, this, OnRead);
    // Every chunk's CRC is checked already; zlib's own checksum of the
    // inflated rows would take a fifth of the reading thread's time on a
    // large picture, for no fault the CRCs let through by chance.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunk);
    // We keep no text: a text chunk, however large, is skipped, not inflated.
    static const png_byte text[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, text, 3);
    png_read_info(png, info);
    return true;
}

bool PngReader::Impl::Rows(uchar* dest, qsizetype stride, int count)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int i = 0; i < count; ++i)
        png_read_row(png, dest + qsizetype(i) * stride, nullptr);
    return true;
}

bool PngReader::Impl::ReadPass(int pass, uchar* rows, qsizetype stride, int width, int height, qint64* done)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Rows outside the pass return at once; about a hundred reports a pass.
    const qint64 columns = PNG_PASS_COLS(png_uint_32(width), pass);
    const int every = std::max(1, height / 100);
    for (int y = 0; y < height; ++y) {
        png_read_row(png, rows + qsizetype(y) * stride, nullptr);
        if (PNG_ROW_IN_INTERLACE_PASS(png_uint_32(y), pass))
            *done += columns;
        if (earlyProgress && (y % every == every - 1 || y == height - 1) && !earlyProgress(*done, qint64(width) * height)) {
            stopped = true;
            return false;
        }
    }
    return true;
}

PngReader::PngReader()
    : m_d(std::make_unique<Impl>())
{
}

PngReader::~PngReader() = default;

bool PngReader::IsInterlaced() const
{
    return m_d->interlaced;
}

bool PngReader::Open(std::unique_ptr<QIODevice> device, qint64 size)
{
    Impl& d = *m_d;
    d.device = std::move(device);
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, Impl::OnError, Impl::OnWarning);
    if (d.png)
        d.info = png_create_info_struct(d.png);
    if (!d.png || !d.info) {
        m_error = QCoreApplication::translate("PngReader", "内存不足，无法打开 PNG");
        return false;
    }
    if (!d.ReadHeader()) {
        m_error = d.Reason();
        return false;
    }
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(d.png, d.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);

    // The filtered rows as stored (a filter byte each) cannot be more than
    // deflate can inflate the file to.
    const int channels = png_get_channels(d.png, d.info);
    const qint64 stored = qint64(h) * ((qint64(w) * channels * depth + 7) / 8 + 1);
    m_error = BombRefusal(stored, size);
    if (!m_error.isEmpty())
        return false;

    const bool palette = type == PNG_COLOR_TYPE_PALETTE;
    const bool trns = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    const bool gray = !palette && (type & PNG_COLOR_MASK_COLOR) == 0;
    const bool wide = depth == 16;
    if (setjmp(png_jmpbuf(d.png))) {
        m_error = d.Reason();
        return false;
    }
    if (palette)
        png_set_palette_to_rgb(d.png);
    if (gray && depth < 8)
        png_set_expand_gray_1_2_4_to_8(d.png);
    if (trns)
        png_set_tRNS_to_alpha(d.png);
    if (gray && alpha)
        png_set_gray_to_rgb(d.png);
    if (wide) {
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            png_set_swap(d.png);
        if (!gray && !alpha)
            png_set_filler(d.png, 0xFFFF, PNG_FILLER_AFTER);
    } else if (!gray || alpha) {
        // R, G, B, A in memory, swapped to QImage's 32-bit layouts (B, G,
        // R, A on a little-endian host) as the rows are handed out.
        d.swaps = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        if (!d.swaps)
            png_set_bgr(d.png);
        if (!alpha)
            png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
    }
    m_format = RowLayout::For(gray, alpha, wide);
    d.passes = png_set_interlace_handling(d.png);
    d.interlaced = d.passes > 1;
    png_read_update_info(d.png, d.info);
    m_width = int(w);
    m_height = int(h);
    if (png_get_rowbytes(d.png, d.info) != size_t(m_width) * size_t(BytesPerPixel())) {
        m_error = QCoreApplication::translate("PngReader", "PNG 文件的像素格式无法读取");
        return false;
    }

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(d.png, d.info, &name, &compression, &profile, &profileSize) && profile)
        m_metadata.iccProfile = QByteArray(reinterpret_cast<const char*>(profile), int(profileSize));
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(d.png, d.info, &gamma) && gamma > 0)
        m_metadata.pngGamma = int(gamma);
    int intent = 0;
    if (png_get_sRGB(d.png, d.info, &intent))
        m_metadata.srgbIntent = intent;
    png_uint_32 xRes = 0, yRes = 0;
    int unit = 0;
    if (png_get_pHYs(d.png, d.info, &xRes, &yRes, &unit) && xRes > 0 && yRes > 0 && xRes <= 0xFFFF00u && yRes <= 0xFFFF00u) {
        m_metadata.hasDensity = true;
        if (unit == PNG_RESOLUTION_METER && (xRes + 50) / 100 >= 1 && (xRes + 50) / 100 <= 0xFFFF && (yRes + 50) / 100 <= 0xFFFF
            && (yRes + 50) / 100 >= 1) {
            m_metadata.densityUnit = PictureMetadata::PerCentimetre;
            m_metadata.xDensity = int((xRes + 50) / 100);
            m_metadata.yDensity = int((yRes + 50) / 100);
        } else {
            m_metadata.densityUnit = PictureMetadata::AspectOnly;
            m_metadata.xDensity = int(std::min<png_uint_32>(xRes, 0xFFFF));
            m_metadata.yDensity = int(std::min<png_uint_32>(yRes, 0xFFFF));
        }
    }
    if (d.interlaced)
        m_working = qint64(m_width) * m_height * BytesPerPixel();
    return true;
}

int PngReader::ReadRows(uchar* dest, qsizetype stride, int count)
{
    Impl& d = *m_d;
    count = RowsFor(count);
    if (count <= 0)
        return count;
    const qsizetype rowBytes = qsizetype(m_width) * BytesPerPixel();
    if (d.interlaced) {
        if (!d.wholeRead) {
            const qint64 needed = qint64(rowBytes) * m_height;
            const qint64 budget = MemoryBudget::Available();
            if (needed > budget)
                return Fail(MemoryBudget::TooBig(needed, budget));
            try {
                d.whole.assign(size_t(needed), 0);
            } catch (const std::bad_alloc&) {
                return Fail(QCoreApplication::translate("PngReader", "内存不足，无法读取隔行扫描的 PNG"));
            }
            qint64 done = 0;
            for (int pass = 0; pass < d.passes; ++pass) {
                if (!d.ReadPass(pass, d.whole.data(), rowBytes, m_width, m_height, &done)) {
                    d.whole = std::vector<uchar>();
                    return Fail(d.stopped ? QCoreApplication::translate("PngReader", "已中断") : d.Reason());
                }
                if (pass == 0 && d.earlyLook)
                    d.earlyLook(FirstPass(rowBytes));
            }
            d.wholeRead = true;
        }
        for (int i = 0; i < count; ++i)
            std::memcpy(dest + qsizetype(i) * stride, d.whole.data() + qsizetype(m_next + i) * rowBytes, size_t(rowBytes));
        m_next += count;
        if (m_next == m_height)
            d.whole = std::vector<uchar>();
    } else {
        if (!d.Rows(dest, stride, count))
            return Fail(d.Reason());
        m_next += count;
    }
    if (!d.deferred)
        FinishRows(dest, stride, count);
    return count;
}

void PngReader::WatchEarlyDecode(EarlyProgress progress, EarlyLook look)
{
    m_d->earlyProgress = std::move(progress);
    m_d->earlyLook = std::move(look);
}

QImage PngReader::FirstPass(qsizetype rowBytes) const
{
    // Adam7's first pass is every eighth pixel of every eighth row, from
    // the top left, in its place in the whole picture.
    const int bytes = BytesPerPixel();
    QImage look((m_width + 7) / 8, (m_height + 7) / 8, m_format);
    if (look.isNull())
        return look;
    for (int y = 0; y < look.height(); ++y) {
        const uchar* from = m_d->whole.data() + qsizetype(8 * y) * rowBytes;
        uchar* to = look.scanLine(y);
        for (int x = 0; x < look.width(); ++x)
            std::memcpy(to + qsizetype(x) * bytes, from + qsizetype(8 * x) * bytes, size_t(bytes));
        FinishRows(to, look.bytesPerLine(), 1, look.width());
    }
    return look;
}

bool PngReader::DeferRowFinish()
{
    if (m_next > 0 || !m_d->swaps)
        return false;
    m_d->deferred = true;
    return true;
}

void PngReader::FinishRows(uchar* rows, qsizetype stride, int count) const
{
    FinishRows(rows, stride, count, m_width);
}

void PngReader::FinishRows(uchar* rows, qsizetype stride, int count, int width) const
{
    if (!m_d->swaps)
        return;
    for (int i = 0; i < count; ++i) {
        uchar* row = rows + qsizetype(i) * stride;
        RowLayout::SwapRedBlue(row, row, width);
    }
}
