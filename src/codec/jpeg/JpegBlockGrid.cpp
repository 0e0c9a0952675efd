/*
 * Decides whether a rectangle of the picture can be cut block for block and, when it cannot,
 * builds the sentence that tells the user why; the tests run from the grid itself through
 * orientation and bounds to alignment, and the first that fails supplies the text.
 */
#include "codec/jpeg/JpegBlockGrid.h"

#include <QCoreApplication>

JpegBlockGrid::JpegBlockGrid(int width, int height, int mcuWidth, int mcuHeight, int orientation)
    : m_width(width)
    , m_height(height)
    , m_mcuWidth(mcuWidth)
    , m_mcuHeight(mcuHeight)
    , m_orientation(orientation)
{
}

QString JpegBlockGrid::Refusal(const Rect& rect) const
{
    if (!IsValid())
        return QCoreApplication::translate("JpegBlockGrid", "原图不是 JPEG 图片");
    // A turned photo's blocks lie turned in the file; its pieces are
    // written upright, which takes decoding.
    if (m_orientation != 1)
        return QCoreApplication::translate("JpegBlockGrid", "原图带 EXIF 方向标记（显示时需转正），只能重新编码");
    if (rect.IsRectEmpty() || rect.left < 0 || rect.top < 0 || rect.right > m_width || rect.bottom > m_height)
        return QCoreApplication::translate("JpegBlockGrid", "图层不在图片之内");
    // The checks above leave both divisors above 0 and both edges at 0 or more. With 16-pixel
    // MCUs, left 48 passes (48 % 16 = 0) and left 40 is refused (remainder 8).
    const bool left = rect.left % m_mcuWidth == 0;
    const bool top = rect.top % m_mcuHeight == 0;
    if (left && top)
        return {};
    QString edges;
    if (!left)
        edges = QCoreApplication::translate("JpegBlockGrid", "左边 x=%1 不是 %2 的倍数").arg(rect.left).arg(m_mcuWidth);
    if (!top) {
        if (!edges.isEmpty())
            edges += QCoreApplication::translate("JpegBlockGrid", "，");
        edges += QCoreApplication::translate("JpegBlockGrid", "上边 y=%1 不是 %2 的倍数").arg(rect.top).arg(m_mcuHeight);
    }
    return QCoreApplication::translate("JpegBlockGrid", "未对齐 JPEG 块（%1）").arg(edges);
}
