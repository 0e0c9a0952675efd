#pragma once

#include "base/Rect.h"

#include <QPoint>
#include <QString>

#include <optional>

// How a rectangle being drawn in the image view follows the mouse, and what
// a release turns it into. The rectangle is built in image pixels: the
// pressed point is converted once, so a fixed size is exactly the typed size
// and a fixed ratio holds to one pixel at any zoom. It keeps its anchor in
// left/top and the moving corner in right/bottom, so it is not normalised
// while it is drawn. The view shows it as a band in canvas pixels.
class SelectionRule {
public:
    enum Style { SEL_NORMAL = 0, SEL_FIXED_RATIO = 1, SEL_FIXED_SIZE = 2 };

    // A press starts a rectangle only on the picture: x < W*z and y < H*z
    // (canvas pixels).
    static bool AcceptsPress(int x, int y, int width, int height, double z);

    // Image pixels from here on.
    // Fixed ratio: right = x, the height follows the width by hv : wv,
    // truncated toward the anchor (signed, so a leftward drag puts the bottom
    // above it). A width value of 0 has no ratio: the rectangle gets no height.
    static void ApplyRatio(Rect& r, int x, int wv, int hv);
    // Fixed size: a wv x hv box whose top-left is at (x, y).
    static void ApplySize(Rect& r, int x, int y, int wv, int hv);
    // The moving corner by style; an unknown style leaves r as it is.
    static void Follow(Rect& r, int style, int x, int y, int wv, int hv);

    // The release point (canvas pixels) held to the canvas: at its right and
    // bottom edges, and at 0 for a release left of or above the view.
    static QPoint ClampRelease(int x, int y, int width, int height, double z);

    // The layer a released rectangle makes (normalised), or nothing when the
    // band it shows at zoom z is 2 canvas pixels wide or less.
    static std::optional<Rect> LayerRect(const Rect& r, double z);

    // The part of r (normalised) inside a width x height picture: where a
    // layer cut at r has pixels. Empty when it has none.
    static Rect PartInPicture(const Rect& r, int width, int height);

    // Status bar text: pointer position (canvas x, y) in image pixels and,
    // while the rectangle has width, its size in image pixels.
    static QString StatusText(int x, int y, const Rect& r, double z);
};
