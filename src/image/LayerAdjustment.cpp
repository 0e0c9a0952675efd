#include "image/LayerAdjustment.h"

#include "image/FreeRotation.h"
#include "image/LightTable.h"
#include "image/Picture.h"

#include <algorithm>
#include <cmath>

LayerAdjustment LayerAdjustment::MakeLight(int brightness, int contrast)
{
    LayerAdjustment a;
    a.kind = Light;
    a.brightness = brightness;
    a.contrast = contrast;
    return a;
}

LayerAdjustment LayerAdjustment::Make(Kind kind)
{
    LayerAdjustment a;
    a.kind = kind;
    return a;
}

LayerAdjustment LayerAdjustment::MakeFreeTurn(float angle)
{
    LayerAdjustment a;
    a.kind = FreeTurn;
    a.angle = angle;
    return a;
}

LayerAdjustment LayerAdjustment::MakeCrop(const Rect& kept)
{
    LayerAdjustment a;
    a.kind = Crop;
    a.crop = kept;
    return a;
}

namespace {

// The part of crop inside a picture of size; empty when it misses.
Rect keptPart(const Rect& crop, QSize size)
{
    const Rect r(std::max(crop.left, 0), std::max(crop.top, 0), std::min(crop.right, size.width()),
        std::min(crop.bottom, size.height()));
    return r.IsRectEmpty() ? Rect() : r;
}

} // namespace

bool LayerAdjustment::IsIdentity() const
{
    return kind == Light && brightness == 0 && contrast == 0;
}

bool LayerAdjustment::IsInvertible() const
{
    return kind == Mirror || kind == Flip || kind == TurnRight || kind == TurnLeft;
}

bool LayerAdjustment::ExchangesSides() const
{
    if (kind == FreeTurn)
        return std::lround(double(angle) / 90.0) % 2 != 0;
    return kind == TurnRight || kind == TurnLeft;
}

LayerAdjustment LayerAdjustment::Inverse() const
{
    switch (kind) {
    case TurnRight:
        return Make(TurnLeft);
    case TurnLeft:
        return Make(TurnRight);
    default:
        return *this; // mirror and flip undo themselves
    }
}

bool LayerAdjustment::Apply(Picture& picture, Rect& rect) const
{
    if (!picture.IsValid())
        return false;
    switch (kind) {
    case Light: {
        if (IsIdentity())
            return true;
        // Into a buffer of its own in one pass; the source may be shared.
        const LightTable table = LightTable::Compose(LightTable(0, contrast), LightTable(brightness, 0));
        QImage out;
        if (table.ApplyFrom(picture.Image(), out)) {
            if (out.isNull())
                return false;
            // New pixels in the same picture: what its file said (colour
            // profile, density) still holds for them.
            picture.Image() = std::move(out);
            return true;
        }
        Picture copy = picture;
        if (!copy.Light(0, contrast) || !copy.Light(brightness, 0))
            return false;
        picture = std::move(copy);
        return true;
    }
    case Mirror:
        return picture.Mirror();
    case Flip:
        return picture.Flip();
    case TurnRight:
    case TurnLeft: {
        if (!(kind == TurnRight ? picture.RotateRight() : picture.RotateLeft()))
            return false;
        const int oldWidth = rect.right - rect.left;
        rect.right = rect.left + (rect.bottom - rect.top);
        rect.bottom = rect.top + oldWidth;
        return true;
    }
    case FreeTurn:
        if (std::fabs(angle) > kSmallestTurn && !picture.Rotate2(angle))
            return false;
        rect.right = rect.left + picture.GetWidth();
        rect.bottom = rect.top + picture.GetHeight();
        return true;
    case Crop: {
        const Rect kept = keptPart(crop, QSize(picture.GetWidth(), picture.GetHeight()));
        Picture part;
        if (kept.IsRectEmpty() || !picture.Crop(kept, &part))
            return false;
        picture = std::move(part);
        rect.right = rect.left + kept.Width();
        rect.bottom = rect.top + kept.Height();
        return true;
    }
    }
    return false;
}

bool LayerAdjustment::ApplyToSize(QSize& size, Rect& rect) const
{
    if (size.isEmpty())
        return false;
    switch (kind) {
    case Light:
    case Mirror:
    case Flip:
        return true;
    case TurnRight:
    case TurnLeft: {
        size.transpose();
        const int oldWidth = rect.right - rect.left;
        rect.right = rect.left + (rect.bottom - rect.top);
        rect.bottom = rect.top + oldWidth;
        return true;
    }
    case FreeTurn:
        if (std::fabs(angle) > kSmallestTurn) {
            const int right = FreeRotation::RightAngleFor(size.width(), size.height(), angle);
            const QSize turned = right == 90 || right == -90 ? size.transposed()
                : right == -1                                ? FreeRotation::BoundingSize(size.width(), size.height(), angle)
                                                             : size;
            if (turned.isEmpty())
                return false;
            size = turned;
        }
        rect.right = rect.left + size.width();
        rect.bottom = rect.top + size.height();
        return true;
    case Crop: {
        const Rect kept = keptPart(crop, size);
        if (kept.IsRectEmpty())
            return false;
        size = QSize(kept.Width(), kept.Height());
        rect.right = rect.left + size.width();
        rect.bottom = rect.top + size.height();
        return true;
    }
    }
    return false;
}
