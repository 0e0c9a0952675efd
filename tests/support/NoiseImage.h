#pragma once

#include <QImage>

// An opaque picture of pseudo-random pixels: no two neighbours alike, so a
// pixel from the wrong place shows, and nothing about it compresses.
inline QImage noiseImage(int w, int h, quint32 seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    }
    return img;
}
