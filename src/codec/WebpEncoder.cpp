/*
 * Gathers a piece's rows as four-byte pixels, then encodes and writes them in one go. The order is
 * Begin(), WriteRows() until exactly the announced height is in, then Finish(), with m_started and
 * m_rows guarding it. Finish() passes the pixels through libwebp into memory, wraps the result in
 * a container when there is a profile or EXIF to carry, and only then touches the device. A
 * failure ends the piece: later calls return the same reason until Begin() starts over.
 */
#include "codec/WebpEncoder.h"

#include "codec/ExifEditor.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>

#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// The encoder's output, freed however the encoding ends.
struct Output {
    WebPMemoryWriter writer;
    Output() { WebPMemoryWriterInit(&writer); }
    ~Output() { WebPMemoryWriterClear(&writer); }
};

struct WebpPicture {
    WebPPicture picture;
    bool ok;
    WebpPicture() { ok = WebPPictureInit(&picture) != 0; }
    ~WebpPicture() { WebPPictureFree(&picture); }
};

// Holds the container and the file assembled from it, which is a buffer of its own and has to be
// freed separately.
struct Mux {
    WebPMux* mux = nullptr;
    WebPData assembled;
    Mux() { WebPDataInit(&assembled); }
    ~Mux()
    {
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
    }
};

QString encodingError(WebPEncodingError code)
{
    switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return QCoreApplication::translate("WebpEncoder", "内存不足，无法保存 WebP");
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return QCoreApplication::translate("WebpEncoder", "WebP 不能保存这个尺寸的图片");
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return QCoreApplication::translate("WebpEncoder", "WebP 文件会超过 4 GB");
    default:
        return QCoreApplication::translate("WebpEncoder", "WebP 编码失败（错误 %1）").arg(int(code));
    }
}

} // namespace

WebpEncoder::WebpEncoder(bool lossless, int quality)
    : m_lossless(lossless)
    , m_quality(std::clamp(quality, 0, 100))
{
}

// Drops the gathered pixels and returns false so that callers can return its result directly.
// reason may be m_error itself, as several callers pass it; assigning a QString to itself is
// harmless.
bool WebpEncoder::Fail(const QString& reason)
{
    m_error = reason;
    m_started = false;
    m_pixels = std::vector<uchar>();
    return false;
}

bool WebpEncoder::Begin(QIODevice* device, int width, int height, bool gray)
{
    m_error.clear();
    m_started = false;
    if (!Writable(device, &m_error))
        return Fail(m_error);
    // Beyond libwebp's own limit, this keeps width * 4, passed as an int stride in Finish(), far
    // from overflowing.
    if (width < 1 || height < 1 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Fail(QCoreApplication::translate("WebpEncoder", "无法保存 %1 × %2 的图片：WebP 每边只能是 1 到 %3 像素")
                        .arg(width)
                        .arg(height)
                        .arg(WEBP_MAX_DIMENSION));
    try {
        m_pixels.assign(size_t(width) * size_t(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return Fail(QCoreApplication::translate("WebpEncoder", "内存不足，无法保存 %1 × %2 的 WebP 图片").arg(width).arg(height));
    }
    m_device = device;
    m_width = width;
    m_height = height;
    m_gray = RowFormat(gray) == QImage::Format_Grayscale8;
    m_alpha = RowFormat(gray) == QImage::Format_ARGB32;
    m_rows = 0;
    m_started = true;
    return true;
}

bool WebpEncoder::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    if (!m_started)
        return Fail(m_error.isEmpty() ? QCoreApplication::translate("WebpEncoder", "WebP 编码未开始") : m_error);
    // The sum is taken in 64 bits so a huge count cannot wrap past the check. With 90 of 100 rows
    // in, 10 more pass and 11 fail the whole piece; a count of 0 adds nothing.
    if (count < 0 || !firstRow || qint64(m_rows) + count > m_height)
        return Fail(QCoreApplication::translate("WebpEncoder", "WebP 编码：行数超出图片高度"));
    for (int i = 0; i < count; ++i) {
        const uchar* in = firstRow + qsizetype(i) * stride;
        uchar* out = m_pixels.data() + size_t(m_rows + i) * size_t(m_width) * 4;
        if (!m_gray) {
            std::memcpy(out, in, size_t(m_width) * 4);
            continue;
        }
        // Gray comes as one byte a pixel and is spread over blue, green and red: 0x40 becomes 40
        // 40 40 FF.
        for (int x = 0; x < m_width; ++x) {
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[x];
            out[4 * x + 3] = 0xFF;
        }
    }
    m_rows += count;
    return true;
}

bool WebpEncoder::Finish()
{
    if (!m_started)
        return Fail(m_error.isEmpty() ? QCoreApplication::translate("WebpEncoder", "WebP 编码未开始") : m_error);
    if (m_rows != m_height)
        return Fail(QCoreApplication::translate("WebpEncoder", "WebP 编码：只写了 %n 行，图片有 %1 行", nullptr, m_rows).arg(m_height));

    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Fail(QCoreApplication::translate("WebpEncoder", "WebP 库版本不符"));
    config.lossless = m_lossless ? 1 : 0;
    config.quality = m_lossless ? 75.0f : float(m_quality); // lossless: effort, libwebp's default
    config.method = 4;
    // Lossless keeps the colour under transparent pixels too, so a piece
    // decodes to exactly the pixels it was cut from.
    config.exact = m_lossless && m_alpha ? 1 : 0;
    WebpPicture pic;
    Output output;
    if (!pic.ok || !WebPValidateConfig(&config))
        return Fail(QCoreApplication::translate("WebpEncoder", "WebP 库版本不符"));
    // Set before the import, which then keeps the pixels as ARGB; otherwise they would be
    // converted to YUV there and lossless would lose colour.
    pic.picture.use_argb = 1;
    pic.picture.width = m_width;
    pic.picture.height = m_height;
    // The BGRX import ignores the fourth byte, so a picture without alpha comes out opaque
    // whatever its rows hold there.
    if (!(m_alpha ? WebPPictureImportBGRA(&pic.picture, m_pixels.data(), m_width * 4)
                  : WebPPictureImportBGRX(&pic.picture, m_pixels.data(), m_width * 4)))
        return Fail(QCoreApplication::translate("WebpEncoder", "内存不足，无法保存 WebP"));
    // The import made its own copy, so the gathered rows are freed before encoding takes more
    // memory.
    m_pixels = std::vector<uchar>();
    pic.picture.writer = WebPMemoryWrite;
    pic.picture.custom_ptr = &output.writer;
    if (!WebPEncode(&config, &pic.picture))
        return Fail(encodingError(pic.picture.error_code));

    const QByteArray profile = ProfileFor(m_gray);
    const QByteArray exif = ExifEditor::Tiff(ExifFor(m_width, m_height));
    const uint8_t* bytes = output.writer.mem;
    size_t size = output.writer.size;
    // Declared outside the block because bytes may point into its assembled buffer until the write
    // below is done.
    Mux mux;
    if (!profile.isEmpty() || !exif.isEmpty()) {
        // The extended container takes the profile and EXIF chunks.
        const WebPData bitstream { output.writer.mem, output.writer.size };
        // The 0 here and in the WebPMuxSetChunk calls means the data is not copied: output,
        // profile and exif must stay alive and unchanged until the file is assembled.
        mux.mux = WebPMuxCreate(&bitstream, 0);
        const WebPData icc { reinterpret_cast<const uint8_t*>(profile.constData()), size_t(profile.size()) };
        const WebPData exifData { reinterpret_cast<const uint8_t*>(exif.constData()), size_t(exif.size()) };
        if (!mux.mux || (!profile.isEmpty() && WebPMuxSetChunk(mux.mux, "ICCP", &icc, 0) != WEBP_MUX_OK)
            || (!exif.isEmpty() && WebPMuxSetChunk(mux.mux, "EXIF", &exifData, 0) != WEBP_MUX_OK)
            || WebPMuxAssemble(mux.mux, &mux.assembled) != WEBP_MUX_OK)
            return Fail(QCoreApplication::translate("WebpEncoder", "内存不足，无法保存 WebP"));
        bytes = mux.assembled.bytes;
        size = mux.assembled.size;
    }
    // A write that takes fewer bytes than asked counts as a failure too.
    if (m_device->write(reinterpret_cast<const char*>(bytes), qint64(size)) != qint64(size))
        return Fail(WriteFailure(m_device));
    // Another WriteRows() or Finish() now fails until the next Begin(), while m_rows keeps its
    // count for RowsWritten().
    m_started = false;
    return true;
}
