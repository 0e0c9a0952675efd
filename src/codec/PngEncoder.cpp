#include "codec/PngEncoder.h"
#include "codec/RowLayout.h"

#include "codec/ExifEditor.h"
#include "codec/PictureMetadata.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

bool sideFits(int width, int height)
{
    return width >= 1 && height >= 1 && quint64(width) <= PNG_UINT_31_MAX && quint64(height) <= PNG_UINT_31_MAX;
}

} // namespace

struct PngEncoder::Impl {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice* device = nullptr;
    int width = 0;
    int height = 0;
    int rows = 0;
    bool started = false;
    QString error;
    QString sinkError;
    char message[200] = {};
    QByteArray profile;
    QByteArray exif;
    const PictureMetadata* metadata = nullptr;
    bool fast = false;

    ~Impl() { Destroy(); }

    void Destroy()
    {
        if (png)
            png_destroy_write_struct(&png, &info);
        png = nullptr;
        info = nullptr;
        started = false;
    }

    static void OnError(png_structp p, png_const_charp text)
    {
        auto* d = static_cast<Impl*>(png_get_error_ptr(p));
        std::snprintf(d->message, sizeof d->message, "%s", text ? text : "");
        png_longjmp(p, 1);
    }
    static void OnWarning(png_structp, png_const_charp) { }
    static void OnWrite(png_structp p, png_bytep data, size_t length)
    {
        auto* d = static_cast<Impl*>(png_get_io_ptr(p));
        if (d->device->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) {
            d->sinkError = PngEncoder::WriteFailure(d->device);
            png_error(p, "write failed");
        }
    }
    static void OnFlush(png_structp) { }

    bool Fail()
    {
        error = !sinkError.isEmpty() ? sinkError : QCoreApplication::translate("PngEncoder", "PNG 编码失败：%1").arg(QString::fromLocal8Bit(message));
        Destroy();
        return false;
    }

    bool Begin(QImage::Format rows);
    bool Write(const uchar* first, qsizetype stride, int count);
    bool End();
};

// The functions holding setjmp keep only trivially destructible locals, so a
// longjmp out of libpng skips no destructor.
bool PngEncoder::Impl::Begin(QImage::Format rows)
{
    const bool gray = rows == QImage::Format_Grayscale8 || rows == QImage::Format_Grayscale16;
    const bool alpha = rows == QImage::Format_ARGB32 || rows == QImage::Format_RGBA64;
    const bool wide = rows == QImage::Format_Grayscale16 || rows == QImage::Format_RGBX64 || rows == QImage::Format_RGBA64;
    const int type = gray ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (!png) {
        error = QCoreApplication::translate("PngEncoder", "内存不足，无法保存 PNG");
        return false;
    }
    info = png_create_info_struct(png);
    if (!info) {
        Destroy();
        error = QCoreApplication::translate("PngEncoder", "内存不足，无法保存 PNG");
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
        return Fail();
    // A profile libpng finds faulty is left out rather than failing the piece.
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, this, OnWrite, OnFlush);
    if (fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    } else {
        // After libpng's filters a photo is mostly residues that match
        // nothing far back, and flat art repeats its neighbours: zlib's
        // run-length mode finds both, at a sixth of the default's time, and
        // the files come out the size of the default's (within a percent on
        // photos, the same on flat sprites).
        png_set_compression_strategy(png, Z_RLE);
    }
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), wide ? 16 : 8, type,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!profile.isEmpty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
            reinterpret_cast<png_const_bytep>(profile.constData()), png_uint_32(profile.size()));
    if (metadata && metadata->srgbIntent >= 0 && metadata->srgbIntent <= 3 && profile.isEmpty())
        png_set_sRGB(png, info, metadata->srgbIntent);
    else if (metadata && metadata->pngGamma > 0)
        png_set_gAMA_fixed(png, info, metadata->pngGamma);
    png_uint_32 x = 0, y = 0;
    bool metric = false;
    if (metadata && metadata->PixelsPerMetre(&x, &y, &metric))
        png_set_pHYs(png, info, x, y, metric ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    if (!exif.isEmpty())
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), reinterpret_cast<png_bytep>(exif.data()));
    png_write_info(png, info);
    if (wide) {
        // 16-bit samples in native order, R, G, B, A: PNG stores them big-endian.
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            png_set_swap(png);
        if (!gray && !alpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else if (!gray) {
        // Rows come as B, G, R, X (or A): libpng swaps to RGB and drops the
        // fourth byte unless it is alpha.
        png_set_bgr(png);
        if (!alpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    started = true;
    return true;
}

bool PngEncoder::Impl::Write(const uchar* first, qsizetype stride, int count)
{
    if (setjmp(png_jmpbuf(png)))
        return Fail();
    for (int i = 0; i < count; ++i)
        png_write_row(png, const_cast<png_bytep>(first + qsizetype(i) * stride));
    rows += count;
    return true;
}

bool PngEncoder::Impl::End()
{
    if (setjmp(png_jmpbuf(png)))
        return Fail();
    // No info: what it holds (eXIf among it) went out before IDAT already,
    // and libpng would write it a second time after the pixels.
    png_write_end(png, nullptr);
    Destroy();
    return true;
}

PngEncoder::PngEncoder()
    : m_d(std::make_unique<Impl>())
{
}
PngEncoder::~PngEncoder() = default;

void PngEncoder::SetFast(bool fast)
{
    m_d->fast = fast;
}

bool PngEncoder::Begin(QIODevice* device, int width, int height, bool gray)
{
    m_d->Destroy();
    m_d->error.clear();
    m_d->sinkError.clear();
    if (!Writable(device, &m_d->error))
        return false;
    if (!sideFits(width, height)) {
        m_d->error = QCoreApplication::translate("PngEncoder", "无法保存 %1 × %2 的 PNG 图片").arg(width).arg(height);
        return false;
    }
    m_d->device = device;
    m_d->width = width;
    m_d->height = height;
    m_d->rows = 0;
    m_d->metadata = m_metadata.get();
    const QImage::Format rows = RowFormat(gray);
    gray = rows == QImage::Format_Grayscale8 || rows == QImage::Format_Grayscale16;
    m_d->profile = ProfileFor(gray);
    m_d->exif = ExifEditor::Tiff(ExifFor(width, height)); // eXIf holds the TIFF structure alone
    return m_d->Begin(rows);
}

bool PngEncoder::TakesRows(QImage::Format format) const
{
    return RowLayout::Is(format);
}

bool PngEncoder::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    if (!m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("PngEncoder", "PNG 编码未开始");
        return false;
    }
    if (count < 0 || !firstRow || qint64(m_d->rows) + count > m_d->height) {
        m_d->error = QCoreApplication::translate("PngEncoder", "PNG 编码：行数超出图片高度");
        m_d->Destroy();
        return false;
    }
    return m_d->Write(firstRow, stride, count);
}

int PngEncoder::RowsWritten() const
{
    return m_d->rows;
}

bool PngEncoder::Finish()
{
    if (!m_d->started) {
        if (m_d->error.isEmpty())
            m_d->error = QCoreApplication::translate("PngEncoder", "PNG 编码未开始");
        return false;
    }
    if (m_d->rows != m_d->height) {
        m_d->error = QCoreApplication::translate("PngEncoder", "PNG 编码：只写了 %n 行，图片有 %1 行", nullptr, m_d->rows).arg(m_d->height);
        m_d->Destroy();
        return false;
    }
    return m_d->End();
}

const QString& PngEncoder::LastError() const
{
    return m_d->error;
}
