#pragma once

#include "image/Rect.h"

#include <QPoint>
#include <QString>

#include <optional>

// How the rubber band of the image view follows the mouse, and what a
// release turns it into. All positions are canvas pixels; the rubber band
// keeps its anchor in left/top and the moving corner in right/bottom, so it
// is not normalised while it is drawn.
class SelectionRule {
public:
    enum Style { SEL_NORMAL = 0, SEL_FIXED_RATIO = 1, SEL_FIXED_SIZE = 2 };

    // A press starts a rectangle only on the picture: x < W*z and y < H*z.
    static bool AcceptsPress(int x, int y, int width, int height, double z);

    // Fixed ratio: right = x, the height follows the width by hv : wv
    // (signed, so a leftward drag puts the bottom above the anchor). A
    // width value of 0 has no ratio: the rectangle gets no height.
    static void ApplyRatio(Rect& r, int x, int wv, int hv);
    // Fixed size: a wv x hv image-pixel box whose top-left is at (x, y).
    static void ApplySize(Rect& r, int x, int y, int wv, int hv, double z);
    // The moving corner by style; an unknown style leaves r as it is.
    static void Follow(Rect& r, int style, int x, int y, int wv, int hv, double z);

    // The release point held to the canvas on its right and bottom sides.
    static QPoint ClampRelease(int x, int y, int width, int height, double z);

    // The layer a released rubber band makes, in image pixels, or nothing
    // when the normalised band is 2 canvas pixels wide or less.
    static std::optional<Rect> LayerRect(const Rect& band, double z);

    // Status bar text: pointer position in image pixels and, while a
    // rectangle has width, its size in canvas pixels.
    static QString StatusText(int x, int y, const Rect& band, double z);
};
