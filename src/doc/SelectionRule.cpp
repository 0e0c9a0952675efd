/*
 * Does the arithmetic of a dragged rectangle and keeps no state: the caller owns the Rect and
 * passes it in. Follow changes it by style, through ApplyRatio or ApplySize for the fixed ones,
 * and LayerRect turns it into a normalised layer rectangle or nothing. Sums that could leave the
 * int range are made in wider types and then held to it.
 */
#include "doc/SelectionRule.h"

#include "doc/CanvasMapping.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

int Hold(qint64 v)
{
    return static_cast<int>(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

} // namespace

bool SelectionRule::AcceptsPress(int x, int y, int width, int height, double z)
{
    // The far edge is outside: a width of 100 at zoom 0.5 accepts x = 49 but not 50.
    return x < width * z && y < height * z;
}

void SelectionRule::ApplyRatio(Rect& r, int x, int wv, int hv)
{
    r.right = x;
    if (wv == 0) {
        r.bottom = r.top;
        return;
    }
    // Whole numbers all the way, so no rounding drifts from the ratio;
    // the quotient truncates toward zero, i.e. toward the anchor.
    const __int128 w = static_cast<qint64>(r.right) - r.left;
    // Multiplied before dividing: left 10, top 5, x 40 and 3:2 give 30 * 2 / 3 + 5 = 25. With x 0
    // it is -20 / 3 = -6, so bottom is -1. The product can need more than 64 bits.
    const __int128 bottom = w * hv / wv + r.top;
    r.bottom = static_cast<int>(std::clamp<__int128>(bottom, INT_MIN, INT_MAX));
}

void SelectionRule::ApplySize(Rect& r, int x, int y, int wv, int hv)
{
    r.left = x;
    r.top = y;
    r.right = Hold(static_cast<qint64>(x) + wv);
    r.bottom = Hold(static_cast<qint64>(y) + hv);
}

void SelectionRule::Follow(Rect& r, int style, int x, int y, int wv, int hv)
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
        ApplySize(r, x, y, wv, hv);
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
    return QPoint(std::max(x, 0), std::max(y, 0));
}

std::optional<Rect> SelectionRule::LayerRect(const Rect& r, double z)
{
    const Rect n = r.Normalized();
    // Written this way round so that a NaN zoom is refused too.
    if (!(z > 0))
        return std::nullopt;
    // Measured on the normalised rectangle, so a leftward drag has a positive width. A band from
    // 10 to 12 is refused, one from 10 to 13 makes a layer.
    const Rect band = CanvasMapping::ImageToCanvas(n, z);
    if (static_cast<qint64>(band.right) - band.left <= 2)
        return std::nullopt;
    return n;
}

Rect SelectionRule::PartInPicture(const Rect& r, int width, int height)
{
    const Rect n = r.Normalized();
    // A rectangle wholly beside the picture gets crossed edges here, such as left 120 and right
    // 100; the default Rect is returned for it.
    const Rect part(std::max(n.left, 0), std::max(n.top, 0), std::min(n.right, width), std::min(n.bottom, height));
    return part.IsRectEmpty() ? Rect() : part;
}

QString SelectionRule::StatusText(int x, int y, const Rect& r, double z)
{
    const int ix = CanvasMapping::CanvasToImage(x, z);
    const int iy = CanvasMapping::CanvasToImage(y, z);
    // Widened before subtracting, and made absolute because r is not normalised during the drag.
    const long long w = std::llabs(static_cast<long long>(r.right) - r.left);
    const long long h = std::llabs(static_cast<long long>(r.bottom) - r.top);
    if (w == 0)
        return QString::asprintf("X:%4d , Y:%4d", ix, iy);
    return QString::asprintf("X:%4d , Y:%4d , W:%4lld , H:%4lld", ix, iy, w, h);
}
