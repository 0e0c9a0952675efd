/*
 * Carries out one recorded adjustment on three levels: on a whole picture (Apply), on its
 * dimensions alone (ApplyToSize), and on a cut-out part (Needs, then ApplyToPart). The three have
 * to agree, so a change to the geometry of a kind in one of them belongs in the others too.
 * ApplyToPart asks Needs which source pixels the wanted area comes from, cuts them out and runs
 * Apply on that piece; crops and resampling turns finish without that last step. Rectangles are
 * half-open, so right minus left is the width.
 */
#include "image/LayerAdjustment.h"

#include "image/FreeRotation.h"
#include "image/LightTable.h"
#include "image/Picture.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    // Clips each edge on its own: a crop of (-10, -10, 50, 50) on a 40 x 30 picture becomes (0, 0,
    // 40, 30).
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
    // Rounds to the nearest quarter: 50 degrees gives 1 (odd, true), 100 gives 1, 170 gives 2
    // (false). The test is != 0 rather than == 1 because the remainder of a negative odd number is
    // -1 in C++.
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
    // Light, FreeTurn and Crop land here as well and come back unchanged, which does not undo
    // them, so IsInvertible has to be asked first.
    default:
        return *this; // mirror and flip undo themselves
    }
}

bool LayerAdjustment::Apply(Picture& picture, Rect& rect) const
{
    if (!picture.IsValid())
        return false;
    switch (kind) {
    // The order matters. With contrast 100 and brightness 20, value 100 becomes 72 and then 92;
    // brightness first would give 120 and then 112.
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
        // Reached when the table can't handle the pixel format or memory ran out. Both steps work
        // on a copy, so a failure in the second doesn't leave picture with only its contrast
        // changed.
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
        // The old width is saved because the next line overwrites right. A rect of (10, 20, 110,
        // 70) becomes (10, 20, 60, 120).
        const int oldWidth = rect.right - rect.left;
        rect.right = rect.left + (rect.bottom - rect.top);
        rect.bottom = rect.top + oldWidth;
        return true;
    }
    case FreeTurn:
        // A turn too small to matter skips the pixel work but still falls through to the rect
        // update, so rect takes the picture's size even if it differed before.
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
        // The picture's size and rect are exchanged separately, since the two need not have the
        // same dimensions.
        size.transpose();
        const int oldWidth = rect.right - rect.left;
        rect.right = rect.left + (rect.bottom - rect.top);
        rect.bottom = rect.top + oldWidth;
        return true;
    }
    case FreeTurn:
        if (std::fabs(angle) > kSmallestTurn) {
            // 90 and -90 swap the sides, -1 means a resampled turn with a larger bounding box, and
            // anything else keeps the size.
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

namespace {

// What a free turn of a picture of size comes to: 0 (the pixels left
// alone), an exact right angle (90, 180, -90), or -1: resampled.
int freeTurnOf(float angle, QSize size)
{
    if (std::fabs(angle) <= LayerAdjustment::kSmallestTurn)
        return 0;
    return FreeRotation::RightAngleFor(size.width(), size.height(), angle);
}

bool contains(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

} // namespace

Rect LayerAdjustment::Needs(QSize size, const Rect& want) const
{
    const int w = size.width(), h = size.height();
    // Lets a free turn that comes to an exact quarter share the quarter-turn formulas below.
    Kind as = kind;
    if (kind == FreeTurn) {
        switch (freeTurnOf(angle, size)) {
        case 0:
            return want;
        case 90:
            as = TurnRight;
            break;
        case -90:
            as = TurnLeft;
            break;
        case 180:
            return Rect(w - want.right, h - want.bottom, w - want.left, h - want.top);
        default:
            return FreeRotation::DeepPartFor(size, angle, want);
        }
    }
    switch (as) {
    case Light:
        return want;
    case Mirror:
        // Column x comes from w - 1 - x, so with half-open edges left and right swap roles: for w
        // = 100, columns 10..30 come from 70..90.
        return Rect(w - want.right, want.top, w - want.left, want.bottom);
    case Flip:
        return Rect(want.left, h - want.bottom, want.right, h - want.top);
    // Qt's quarter turns: clockwise, pixel (x, y) goes to (h - 1 - y, x);
    // counter-clockwise to (y, w - 1 - x).
    case TurnRight:
        // The inverse of the mapping above: source x is the result's y, and source y is h - 1
        // minus the result's x. For a 100 x 50 picture, want (0, 0, 10, 20) comes from (0, 40, 20,
        // 50).
        return Rect(want.top, h - want.right, want.bottom, h - want.left);
    case TurnLeft:
        return Rect(w - want.bottom, want.left, w - want.top, want.right);
    case Crop: {
        const Rect kept = keptPart(crop, size);
        return Rect(want.left + kept.left, want.top + kept.top, want.right + kept.left, want.bottom + kept.top);
    }
    // Not reached: the switch above has either returned or replaced FreeTurn with a quarter turn.
    case FreeTurn:
        break;
    }
    return want;
}

bool LayerAdjustment::ApplyToPart(const Picture& part, const Rect& at, QSize size, const Rect& want, Picture* out) const
{
    const Rect need = Needs(size, want);
    // The size of at must match part exactly, because the offsets below treat at's left/top as
    // part's pixel (0, 0).
    if (!part.IsValid() || want.IsRectEmpty() || !contains(at, need)
        || at.Width() != part.GetWidth() || at.Height() != part.GetHeight())
        return false;
    const int turn = kind == FreeTurn ? freeTurnOf(angle, size) : 0;
    if (kind == FreeTurn && turn == -1) {
        QImage turned = FreeRotation::TurnDeepPart(part.Image(), at, size, angle, want);
        if (turned.isNull())
            return false;
        Picture made = part; // what the file said holds for the new pixels
        made.Image() = std::move(turned);
        *out = std::move(made);
        return true;
    }
    Picture piece;
    // Moves need from picture coordinates to part's own: with at starting at (100, 100), a need
    // starting at (120, 110) is cut from (20, 10).
    if (!part.Crop(Rect(need.left - at.left, need.top - at.top, need.right - at.left, need.bottom - at.top), &piece))
        return false;
    // Needs has already added the crop's offset, so the piece is the result; running Apply on it
    // would crop a second time.
    if (kind == Crop) {
        *out = std::move(piece);
        return true;
    }
    // The exact turn the whole picture's size called for, not the piece's.
    std::vector<LayerAdjustment> steps { *this };
    // A half turn is a mirror followed by a flip, and a turn of 0 leaves no steps, so the piece
    // passes through unchanged.
    if (kind == FreeTurn)
        steps = turn == 90 ? std::vector { Make(TurnRight) }
            : turn == -90  ? std::vector { Make(TurnLeft) }
            : turn == 180  ? std::vector { Make(Mirror), Make(Flip) }
                           : std::vector<LayerAdjustment> {};
    // Apply insists on a rectangle to update; this one is scratch and is dropped afterwards.
    Rect rect(0, 0, piece.GetWidth(), piece.GetHeight());
    for (const LayerAdjustment& step : steps)
        if (!step.Apply(piece, rect))
            return false;
    *out = std::move(piece);
    return true;
}
