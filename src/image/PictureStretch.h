#pragma once

#include <QImage>
#include <QSize>

#include <climits>

class QPainter;
class QRect;

// The one unsmoothed stretch every picture on screen goes through: a
// picture of size full (W x H) drawn into target, nearest neighbour. Canvas
// pixel (cx, cy) inside target shows picture pixel
//     sx = floor((cx - target.x()) * W / target.width())
//     sy = floor((cy - target.y()) * H / target.height())
// computed exactly in 64-bit integers. The pixels are read from source,
// which holds the picture itself (shift 0) or a copy reduced by 2^shift
// whose pixel (x, y) stands for picture pixel (x << shift, y << shift):
// then (sx >> shift, sy >> shift) is read. Only source rows below readyRows
// are read (a copy still being made); the rest is left undrawn.
//
// Only the part of target that the painter's clip and device let through
// is computed and drawn, so time and memory follow the visible area, not
// the zoomed size. The painter may be translated by whole pixels; under
// any other transform the source is handed to QPainter as a whole.
class PictureStretch {
public:
    static void Draw(QPainter& painter, const QRect& target, QSize full, const QImage& source, int shift = 0,
        int readyRows = INT_MAX);

    // The format Draw hands to the painter for source's pixels.
    static QImage::Format DrawnFormat(const QImage& source);
    // Writes the pixels Draw shows in part (painter coordinates, inside
    // target) into the top rows of out, which has DrawnFormat(source), at
    // least part's width and at least part's height rows. source must hold
    // every row part reads; colour sources are 32-bit (DrawnFormat).
    static void Fill(QImage& out, const QRect& part, const QRect& target, QSize full, const QImage& source,
        int shift = 0);

    // The visible part of target on painter (painter coordinates), empty
    // when nothing is visible or the transform is not a whole translation.
    static QRect VisiblePart(QPainter& painter, const QRect& target);
};
