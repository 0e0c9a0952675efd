#pragma once

#include "detect/BackgroundModel.h"
#include "image/DetailSource.h"
#include "detect/DetectSettings.h"

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>

// What every search works on: the reduced copy (RGB32), the picture's full
// resolution pixels behind it, and how many picture pixels one reduced pixel
// stands for along each axis.
struct DetectInput {
    QImage reduced;
    const DetailSource* detail = nullptr;
    QSize full;
    DetectSettings settings;
    // Photos and objects: the plain colour around them, from the border.
    BackgroundModel background;

    double ScaleX() const { return ScaleOf(full.width(), reduced.width()); }
    double ScaleY() const { return ScaleOf(full.height(), reduced.height()); }
    double Scale() const { return std::max(ScaleX(), ScaleY()); }
    // The smallest side a kept piece may have, in picture pixels.
    double MinSide() const { return settings.EffectiveMinSize() * std::min(full.width(), full.height()); }

    // A copy reduced by a whole factor d is ceil(size / d) long, its pixel x
    // standing for [x * d, x * d + d); any other copy is taken as stretched.
    static double ScaleOf(int fullLength, int reducedLength)
    {
        const int d = int(std::lround(double(fullLength) / reducedLength));
        if (d >= 1 && (fullLength + d - 1) / d == reducedLength)
            return d;
        return double(fullLength) / reducedLength;
    }
};
