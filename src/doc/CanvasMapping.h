#pragma once

#include "base/Rect.h"

#include <QSize>

// The three coordinate spaces of the image view and the zoom factor rules.
//   image pixels  - the picture's own pixels (layers, status bar position)
//   canvas pixels - image pixels x zoom (the view's scroll coordinates)
//   client pixels - the visible part of the canvas, canvas minus scroll
// Both directions between image and canvas truncate toward zero; results
// outside the int range saturate instead of overflowing.
class CanvasMapping {
public:
    static constexpr double kZoomStep = 0.1;
    static constexpr double kMinStepZoom = 0.2;
    static constexpr double kMaxStepZoom = 10.0;
    // Largest canvas extent (each side) a zoom factor may produce: keeps
    // scroll positions and client+scroll sums well inside int.
    static constexpr int kMaxCanvasExtent = 1 << 28;

    // trunc(v), clamped to the int range (NaN gives 0).
    static int Trunc(double v);

    // canvas = trunc(image * z)
    static int ImageToCanvas(int image, double z);
    // image = trunc(canvas * (1.0 / z)); z <= 0 gives 0.
    static int CanvasToImage(int canvas, double z);
    static Rect ImageToCanvas(const Rect& r, double z);
    static Rect CanvasToImage(const Rect& r, double z);
    // trunc(W * z) x trunc(H * z)
    static QSize CanvasSize(int width, int height, double z);

    // One step in: +0.1, held at 10 (a factor already above 10, which only
    // fit-to-width can give, is kept), then held to the canvas limit.
    static double ZoomIn(double z, int width, int height);
    // One step out: -0.1, held at 0.2 (a factor already below 0.2 is kept,
    // so zooming out never enlarges).
    static double ZoomOut(double z);
    // The picture fitted to the pane's width; width must be > 0.
    static double FitToWidth(int clientWidth, int width, int height);
    // The largest factor <= z whose canvas stays within kMaxCanvasExtent.
    static double LimitToCanvas(double z, int width, int height);
};
