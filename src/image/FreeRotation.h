#pragma once

#include <QImage>

// Turning a picture by a free angle (degrees, positive = clockwise):
// bilinear, bounding-box result, white where the picture does not reach.
class FreeRotation {
public:
    static QImage Rotate(const QImage& source, float angle);
};
