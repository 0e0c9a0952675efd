#include "codec/RowConverter.h"

#include "codec/RowLayout.h"

#include <QCoreApplication>

#include <cstring>
#include <new>

namespace {

// Each pixel of in (B, G, R, A, not premultiplied) laid over background into
// out (B, G, R, FF): c * a + b * (255 - a) over 255, rounded to the nearest.
// Red and blue travel as two 16-bit lanes of one word, green in another,
// and the division is (t + t / 256 + 128) / 256, exact over this range: a
// pixel costs two multiplications a lane pair instead of three divisions.
void flatten(const uchar* in, uchar* out, int width, QRgb background)
{
    const quint32 bgRb = background & 0x00ff00ffu;
    const quint32 bgG = (background >> 8) & 0xffu;
    for (int x = 0; x < width; ++x) {
        quint32 px;
        std::memcpy(&px, in + qsizetype(x) * 4, 4);
        const quint32 a = px >> 24;
        const quint32 na = 255 - a;
        quint32 rb = (px & 0x00ff00ffu) * a + bgRb * na + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
        quint32 g = ((px >> 8) & 0xffu) * a + bgG * na + 0x80u;
        g = ((g + (g >> 8)) >> 8) & 0xffu;
        const quint32 result = 0xff000000u | rb | g << 8;
        std::memcpy(out + qsizetype(x) * 4, &result, 4);
    }
}

} // namespace

RowConverter::RowConverter(std::unique_ptr<PieceEncoder> inner, QImage::Format from, QImage::Format to, QRgb background)
    : m_inner(std::move(inner))
    , m_from(from)
    , m_to(to)
    , m_background(background)
{
    m_inner->SetRows(to);
}

QImage::Format RowConverter::Target(const PieceEncoder& inner, QImage::Format from)
{
    if (RowLayout::HasAlpha(from) && inner.TakesRows(QImage::Format_ARGB32))
        return QImage::Format_ARGB32;
    if (RowLayout::IsGray(from) && inner.TakesRows(QImage::Format_Grayscale8))
        return QImage::Format_Grayscale8;
    return QImage::Format_RGB32;
}

bool RowConverter::Begin(QIODevice* device, int width, int height, bool)
{
    m_error.clear();
    m_width = width;
    try {
        m_row.assign(size_t(width) * 4, 0);
    } catch (const std::bad_alloc&) {
        m_error = QCoreApplication::translate("RowConverter", "内存不足，无法保存图片");
        return false;
    }
    return m_inner->Begin(device, width, height, m_to == QImage::Format_Grayscale8);
}

bool RowConverter::WriteRows(const uchar* firstRow, qsizetype stride, int count)
{
    const int fromBytes = QImage::toPixelFormat(m_from).bitsPerPixel() / 8;
    const qsizetype toStride = QImage::toPixelFormat(m_to).bitsPerPixel() / 8 * qsizetype(m_width);
    const bool flattens = m_to == QImage::Format_RGB32 && RowLayout::HasAlpha(m_from);
    for (int i = 0; i < count; ++i) {
        const uchar* in = firstRow + qsizetype(i) * stride;
        if (m_from == QImage::Format_ARGB32 && flattens) { // the common case needs no QImage
            flatten(in, m_row.data(), m_width, m_background);
            if (!m_inner->WriteRows(m_row.data(), toStride, 1))
                return false;
            continue;
        }
        // One row at a time through Qt's conversions (which round 16 bits
        // to 8 once), then the alpha laid over the background.
        const QImage row(in, m_width, 1, qsizetype(m_width) * fromBytes, m_from);
        const QImage::Format step = flattens ? QImage::Format_ARGB32 : m_to;
        const QImage converted = m_from == step ? row : row.convertToFormat(step);
        if (converted.isNull()) {
            m_error = QCoreApplication::translate("RowConverter", "内存不足，无法保存图片");
            return false;
        }
        const uchar* pixels = converted.constBits();
        if (step != m_to) {
            flatten(pixels, m_row.data(), m_width, m_background);
            pixels = m_row.data();
        }
        if (!m_inner->WriteRows(pixels, toStride, 1))
            return false;
    }
    return true;
}
