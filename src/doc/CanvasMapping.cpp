#include "doc/CanvasMapping.h"

#include <algorithm>
#include <climits>
#include <cmath>

int CanvasMapping::Trunc(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v); // truncates toward zero
}

int CanvasMapping::ImageToCanvas(int image, double z)
{
    return Trunc(image * z);
}

int CanvasMapping::CanvasToImage(int canvas, double z)
{
    if (!(z > 0))
        return 0;
    const double f = 1.0 / z;
    return Trunc(canvas * f);
}

Rect CanvasMapping::ImageToCanvas(const Rect& r, double z)
{
    return Rect(ImageToCanvas(r.left, z), ImageToCanvas(r.top, z), ImageToCanvas(r.right, z),
        ImageToCanvas(r.bottom, z));
}

Rect CanvasMapping::CanvasToImage(const Rect& r, double z)
{
    return Rect(CanvasToImage(r.left, z), CanvasToImage(r.top, z), CanvasToImage(r.right, z),
        CanvasToImage(r.bottom, z));
}

QSize CanvasMapping::CanvasSize(int width, int height, double z)
{
    return QSize(ImageToCanvas(width, z), ImageToCanvas(height, z));
}

double CanvasMapping::LimitToCanvas(double z, int width, int height)
{
    const int longest = std::max(width, height);
    if (longest <= 0 || !(z > 0))
        return z;
    if (static_cast<double>(longest) * z <= kMaxCanvasExtent)
        return z;
    double limited = static_cast<double>(kMaxCanvasExtent) / longest;
    // Rounding may land a hair above the limit; step down until it holds.
    while (static_cast<double>(longest) * limited > kMaxCanvasExtent)
        limited = std::nextafter(limited, 0.0);
    return limited;
}

double CanvasMapping::ZoomIn(double z, int width, int height)
{
    double next = z + kZoomStep;
    if (next > kMaxStepZoom)
        next = std::max(z, kMaxStepZoom);
    return LimitToCanvas(next, width, height);
}

double CanvasMapping::ZoomOut(double z)
{
    double next = z - kZoomStep;
    if (next < kMinStepZoom)
        next = std::min(z, kMinStepZoom);
    return next;
}

double CanvasMapping::FitToWidth(int clientWidth, int width, int height)
{
    const double z = static_cast<double>(clientWidth) / width;
    return LimitToCanvas(z, width, height);
}
