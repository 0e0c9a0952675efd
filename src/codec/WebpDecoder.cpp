/*
 * Opens a WebP held in memory and serves its pixels as 32-bit rows. Open() reads the size, alpha,
 * animation flag and colour profile without decoding, and must succeed before rows are asked for.
 * The first ReadRows() calls Decode(), which fills m_pixels by the still or the animation path, as
 * m_animated says. The compressed bytes are dropped once that works and the pixels after the last
 * row, so the rows can be read through once, downwards.
 */
#include "codec/WebpDecoder.h"

#include "base/MemoryBudget.h"

#include <QCoreApplication>

#include <cstring>
#include <new>

#include <webp/decode.h>
#include <webp/demux.h>


bool WebpDecoder::Open(QByteArray data)
{
    m_data = std::move(data);
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.constData());
    const size_t size = size_t(m_data.size());
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
    if (status != VP8_STATUS_OK) {
        m_error = status == VP8_STATUS_NOT_ENOUGH_DATA ? QCoreApplication::translate("WebpDecoder", "WebP 文件不完整（数据提前结束）") : QCoreApplication::translate("WebpDecoder", "WebP 文件已损坏");
        return false;
    }
    m_animated = features.has_animation != 0;
    const WebPData whole { bytes, size };
    WebPDemuxer* demux = WebPDemux(&whole);
    if (!demux) {
        m_error = QCoreApplication::translate("WebpDecoder", "WebP 文件已损坏");
        return false;
    }
    m_width = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    m_height = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    const int frames = int(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // The chunk points into m_data, which ReadRows() later drops, so the profile is copied
        // out.
        m_metadata.iccProfile = QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), int(chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    if (m_width < 1 || m_height < 1) {
        m_error = QCoreApplication::translate("WebpDecoder", "WebP 文件已损坏");
        return false;
    }
    // An animation gets the alpha format whatever has_alpha says: its first frame may leave part
    // of the canvas uncovered.
    m_format = features.has_alpha || m_animated ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (m_animated)
        m_note = QCoreApplication::translate("WebpDecoder", "这是动画 WebP（%n 帧），只打开了第一帧", nullptr, frames);
    m_working = qint64(m_width) * m_height * 4;
    return true;
}

bool WebpDecoder::Decode()
{
    // Widened to 64 bits before multiplying; 4000 × 3000 needs 48,000,000 bytes. The budget is
    // asked first, so a picture too big is refused before anything is allocated.
    const qint64 needed = qint64(m_width) * m_height * 4;
    const qint64 budget = MemoryBudget::Available();
    if (needed > budget) {
        m_error = MemoryBudget::TooBig(needed, budget);
        return false;
    }
    try {
        m_pixels.assign(size_t(needed), 0);
    } catch (const std::bad_alloc&) {
        m_error = QCoreApplication::translate("WebpDecoder", "内存不足，无法读取 WebP");
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.constData());
    const size_t size = size_t(m_data.size());
    if (!m_animated) {
        if (!WebPDecodeBGRAInto(bytes, size, m_pixels.data(), m_pixels.size(), m_width * 4)) {
            m_error = QCoreApplication::translate("WebpDecoder", "WebP 文件已损坏或不完整");
            return false;
        }
        return true;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        m_error = QCoreApplication::translate("WebpDecoder", "WebP 库版本不符");
        return false;
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData whole { bytes, size };
    WebPAnimDecoder* anim = WebPAnimDecoderNew(&whole, &options);
    uint8_t* frame = nullptr;
    int timestamp = 0;
    const bool ok = anim && WebPAnimDecoderGetNext(anim, &frame, &timestamp) && frame;
    // frame points into the animation decoder's own canvas, so it must be copied before the
    // decoder is deleted.
    if (ok)
        std::memcpy(m_pixels.data(), frame, m_pixels.size());
    WebPAnimDecoderDelete(anim);
    if (!ok)
        m_error = QCoreApplication::translate("WebpDecoder", "WebP 动画已损坏");
    return ok;
}

int WebpDecoder::ReadRows(uchar* dest, qsizetype stride, int count)
{
    count = RowsFor(count);
    if (count <= 0)
        return count;
    if (!m_decoded) {
        if (!Decode()) {
            // Assigning a new vector gives the memory back, where clear() would keep it. m_data
            // and m_decoded are untouched, so a later call decodes again.
            m_pixels = std::vector<uchar>();
            return -1;
        }
        m_data = QByteArray();
        m_decoded = true;
    }
    const size_t rowBytes = size_t(m_width) * 4;
    for (int i = 0; i < count; ++i) {
        uchar* out = dest + qsizetype(i) * stride;
        std::memcpy(out, m_pixels.data() + size_t(m_next + i) * rowBytes, rowBytes);
        // Qt wants 0xFF in RGB32's unused byte, which is byte 3 of each BGRA pixel.
        if (m_format == QImage::Format_RGB32)
            for (size_t x = 3; x < rowBytes; x += 4)
                out[x] = 0xFF;
    }
    m_next += count;
    if (m_next == m_height)
        m_pixels = std::vector<uchar>();
    return count;
}
