#pragma once

#include "base/Rect.h"

#include <QSize>

class Picture;

// One adjustment made to a layer or to the whole picture: brightness and
// contrast, mirror, flip, a quarter turn either way, a free turn, or a crop
// to a part of the pixels (a straightened photo cut free of the corners its
// turn opened). A layer
// keeps the list of its own, so that it can be cut again elsewhere and
// adjusted again to exactly the pixels the adjustment dialogs gave.
struct LayerAdjustment {
    enum Kind { Light, Mirror, Flip, TurnRight, TurnLeft, FreeTurn, Crop };

    Kind kind = Mirror;
    int brightness = 0; // Light
    int contrast = 0; // Light
    float angle = 0.0f; // FreeTurn, degrees, positive = clockwise
    Rect crop; // Crop: the part kept, in the pixels it is applied to

    static LayerAdjustment MakeLight(int brightness, int contrast);
    static LayerAdjustment Make(Kind kind);
    static LayerAdjustment MakeFreeTurn(float angle);
    static LayerAdjustment MakeCrop(const Rect& kept);

    // Turns of this size or smaller leave the pixels alone.
    static constexpr float kSmallestTurn = 0.01f;

    // Applies the adjustment to picture and its rectangle as the adjustment
    // dialogs do:
    //   Light      contrast first, then brightness, in one table; rect kept
    //   Mirror, Flip                                                rect kept
    //   TurnRight, TurnLeft  width and height of rect exchanged, left/top kept
    //   FreeTurn   the picture turned (bilinear, bounding box); rect gets the
    //              turned picture's size, also for a turn of ~0 degrees
    //   Crop       the pixels inside crop (clipped to the picture); rect
    //              keeps its left/top and gets their size
    // False when there was nothing to work on (an empty picture) or the
    // pixel work failed (no memory); picture and rect are then unchanged.
    bool Apply(Picture& picture, Rect& rect) const;
    // What Apply does to the size of a picture of size and to rect, without
    // touching pixels; false where Apply would fail for want of a picture
    // or of a result size.
    bool ApplyToSize(QSize& size, Rect& rect) const;

    // The same done to a part of the picture only, so that a part of an
    // adjusted picture can be made without the rest of it: Needs gives the
    // part of a picture of size that want, a part of Apply's result, is
    // made from (clipped to the picture); ApplyToPart makes want from part,
    // which holds the pixels of the picture's rectangle at (taking in
    // Needs). The result equals want cut from Apply's result, except that
    // a resampling free turn is done only for 16-bit pixels (FreeRotation::
    // TurnDeepPart). False when part does not hold what is needed, or the
    // pixel work failed.
    Rect Needs(QSize size, const Rect& want) const;
    bool ApplyToPart(const Picture& part, const Rect& at, QSize size, const Rect& want, Picture* out) const;

    // Light with both values 0: changes nothing.
    bool IsIdentity() const;
    // Mirror, flip and quarter turns can be undone without the pixels they
    // started from.
    bool IsInvertible() const;
    // The adjustment that undoes an invertible one.
    LayerAdjustment Inverse() const;
    // Quarter turns exchange the width and height of what they turn; so,
    // roughly, does a free turn nearer to an odd number of quarters.
    bool ExchangesSides() const;

    friend bool operator==(const LayerAdjustment&, const LayerAdjustment&) = default;
};
