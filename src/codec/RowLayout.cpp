/*
 * Sorts QImage formats into the six layouts rows may travel in, and brings pictures and samples
 * into them. Is, HasAlpha, IsGray and IsDeep answer from the format alone; For picks a layout, and
 * Rows converts a whole picture only when it must.
 */
#include "codec/RowLayout.h"

#include <cstring>

namespace RowLayout {

bool Is(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return true;
    default:
        return false;
    }
}

void SwapRedBlue(const uchar* in, uchar* out, qsizetype count)
{
    for (qsizetype x = 0; x < count; ++x) {
        quint32 px;
        std::memcpy(&px, in + x * 4, 4);
        // As a little-endian word, 0xAABBGGRR becomes 0xAARRGGBB: green and alpha stay while red
        // and blue trade places.
        px = (px & 0xff00ff00u) | (px >> 16 & 0xffu) | (px & 0xffu) << 16;
        std::memcpy(out + x * 4, &px, 4);
    }
}

bool HasAlpha(QImage::Format format)
{
    return format == QImage::Format_ARGB32 || format == QImage::Format_RGBA64;
}

bool IsGray(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

bool IsDeep(QImage::Format format)
{
    return format == QImage::Format_Grayscale16 || format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
}

QImage::Format For(bool gray, bool alpha, bool sixteen)
{
    if (gray && !alpha)
        return sixteen ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    // Gray with alpha lands here too, so at 8 bits it becomes ARGB32.
    if (sixteen)
        return alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

QImage Rows(const QImage& image)
{
    if (Is(image.format()))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace RowLayout
