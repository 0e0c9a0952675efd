#include "codec/RowLayout.h"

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
