#pragma once

#include "image/LayerAdjustment.h"
#include "image/FreeRotation.h"
#include "image/LightTable.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <vector>

class QPainter;
class QRect;
class ReducedCopies;

// The pixels a list of adjustments would make of a picture, worked out one
// at a time, for just the part of a view that shows them: a live preview
// costs what the screen shows, not what the picture holds. Each pixel is
// the one applying the adjustments would give (LayerAdjustment::Apply),
// byte for byte: brightness/contrast through the same table, mirrors and
// quarter turns as the same permutations, free turns through the same
// taps and blend (FreeRotation::Taps).
class AdjustedPixels {
public:
    // base: RGB32 or Grayscale8, the pixels before the adjustments.
    AdjustedPixels(const QImage& base, const std::vector<LayerAdjustment>& adjustments);

    bool IsValid() const { return !m_base.isNull() && !m_size.isEmpty(); }
    QSize Size() const { return m_size; }
    // Pixel (x, y) of the result: 0xAARRGGBB, or the gray value.
    quint32 Pixel(int x, int y) const { return At(int(m_stages.size()) - 1, x, y); }

    // Draws the result stretched into target as PictureStretch draws a
    // picture, under a painter translated by whole pixels (else nothing).
    // With copies of base and brightness/contrast alone, from the copy a
    // view of base would read, so the preview shows what the view will show
    // of the adjusted picture.
    void Draw(QPainter& painter, const QRect& target, const ReducedCopies* copies = nullptr) const;

private:
    struct Stage {
        LayerAdjustment::Kind kind;
        QSize in; // size of what it works on
        LightTable table;
        // Clockwise quarter turns that move the pixels (a quarter turn, or
        // the exact turn standing in for a free one), -1 for a free turn
        // that resamples.
        int quarters = 0;
        FreeRotation::Taps taps;
        QSize out;
        QPoint offset; // a crop: where its result's top-left lies in its input
    };
    quint32 At(int stage, int x, int y) const;
    // Free turns read beyond the picture: white there.
    quint32 AtOrWhite(int stage, int x, int y) const;
    // Moves (x, y) of st's result to where it comes from in st's input, for
    // every stage but a resampling free turn (false, (x, y) unchanged).
    static bool Moved(const Stage& st, int& x, int& y);
    // Asks for the memory pixel (x, y) of the result will read.
    void Prefetch(int x, int y) const;

    QImage m_base;
    // m_base's pixels, read directly: a preview reads millions of them.
    const uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    bool m_gray = false;
    bool m_alpha = false; // a turn's new corners are transparent
    std::vector<Stage> m_stages;
    QSize m_size;
    bool m_lightOnly = true;
    bool m_resamples = false; // a free turn that is not a right angle
};
