#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <vector>

// A rectangle turned about its centre: size.width() runs along the direction
// angle degrees clockwise from the x axis (y pointing down, as on screen),
// size.height() across it. The angle lies in (-45, 45].
struct TiltedRect {
    QPointF centre;
    QSizeF size;
    double angle = 0;

    // Unit vectors along the width and along the height.
    QPointF AxisU() const;
    QPointF AxisV() const;
    // Corners in order around the rectangle.
    std::array<QPointF, 4> Corners() const;
    // The upright box around it.
    QRectF Bounds() const;
    double Area() const { return size.width() * size.height(); }

    // The same rectangle described with its angle brought into (-45, 45]
    // (width and height change places for each quarter turn).
    static TiltedRect Normalized(QPointF centre, QSizeF size, double angle);
    // The smallest-area rectangle around points (a convex hull and one
    // rectangle per hull edge). Empty size when there are fewer than three.
    static TiltedRect MinimumAround(std::vector<QPointF> points);
};
