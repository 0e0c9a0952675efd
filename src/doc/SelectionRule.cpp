#include "doc/SelectionRule.h"

#include "doc/CanvasMapping.h"

#include <cstdlib>

bool SelectionRule::AcceptsPress(int x, int y, int width, int height, double z)
{
    return x < width * z && y < height * z;
}

void SelectionRule::ApplyRatio(Rect& r, int x, int wv, int hv)
{
    r.right = x;
    if (wv == 0) {
        r.bottom = r.top;
        return;
    }
    const float fs = static_cast<float>(static_cast<double>(hv) * (static_cast<double>(r.right) - r.left));
    r.bottom = CanvasMapping::Trunc(static_cast<double>(fs) / wv + r.top);
}

void SelectionRule::ApplySize(Rect& r, int x, int y, int wv, int hv, double z)
{
    r.left = x;
    r.top = y;
    r.right = CanvasMapping::Trunc(wv * z + r.left);
    r.bottom = CanvasMapping::Trunc(hv * z + r.top);
}

void SelectionRule::Follow(Rect& r, int style, int x, int y, int wv, int hv, double z)
{
    switch (style) {
    case SEL_NORMAL:
        r.right = x;
        r.bottom = y;
        break;
    case SEL_FIXED_RATIO:
        ApplyRatio(r, x, wv, hv);
        break;
    case SEL_FIXED_SIZE:
        ApplySize(r, x, y, wv, hv, z);
        break;
    default:
        break;
    }
}

QPoint SelectionRule::ClampRelease(int x, int y, int width, int height, double z)
{
    if (x >= width * z)
        x = CanvasMapping::Trunc(width * z);
    if (y >= height * z)
        y = CanvasMapping::Trunc(height * z);
    return QPoint(x, y);
}

std::optional<Rect> SelectionRule::LayerRect(const Rect& band, double z)
{
    const Rect n = band.Normalized();
    if (!(z > 0) || static_cast<long long>(n.right) - n.left <= 2)
        return std::nullopt;
    return CanvasMapping::CanvasToImage(n, z);
}

QString SelectionRule::StatusText(int x, int y, const Rect& band, double z)
{
    const int ix = CanvasMapping::CanvasToImage(x, z);
    const int iy = CanvasMapping::CanvasToImage(y, z);
    const long long w = std::llabs(static_cast<long long>(band.right) - band.left);
    const long long h = std::llabs(static_cast<long long>(band.bottom) - band.top);
    if (w == 0)
        return QString::asprintf("X:%4d , Y:%4d", ix, iy);
    return QString::asprintf("X:%4d , Y:%4d , W:%4lld , H:%4lld", ix, iy, w, h);
}
