#include "codec/RowConverter.h"

#include "codec/RowLayout.h"

#include <QCoreApplication>

#include <new>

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
    for (int i = 0; i < count; ++i) {
        const uchar* in = firstRow + qsizetype(i) * stride;
        // One row at a time through Qt's conversions (which round 16 bits
        // to 8 once), then the alpha laid over the background.
        const QImage row(in, m_width, 1, qsizetype(m_width) * fromBytes, m_from);
        const QImage::Format step = m_to == QImage::Format_RGB32 && RowLayout::HasAlpha(m_from) ? QImage::Format_ARGB32 : m_to;
        const QImage converted = m_from == step ? row : row.convertToFormat(step);
        if (converted.isNull()) {
            m_error = QCoreApplication::translate("RowConverter", "内存不足，无法保存图片");
            return false;
        }
        const uchar* pixels = converted.constBits();
        if (step != m_to) {
            const auto* px = reinterpret_cast<const QRgb*>(pixels);
            auto* out = reinterpret_cast<QRgb*>(m_row.data());
            const int br = qRed(m_background), bg = qGreen(m_background), bb = qBlue(m_background);
            for (int x = 0; x < m_width; ++x) {
                const int a = qAlpha(px[x]);
                const auto over = [a](int c, int b) { return (c * a + b * (255 - a) + 127) / 255; };
                out[x] = qRgb(over(qRed(px[x]), br), over(qGreen(px[x]), bg), over(qBlue(px[x]), bb));
            }
            pixels = m_row.data();
        }
        if (!m_inner->WriteRows(pixels, QImage::toPixelFormat(m_to).bitsPerPixel() / 8 * qsizetype(m_width), 1))
            return false;
    }
    return true;
}
