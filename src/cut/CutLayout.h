#pragma once

#include "doc/LayersFile.h"
#include "image/Rect.h"

#include <vector>

// Where the pieces lie: a fixed list of rectangles (image pixels, exclusive
// right/bottom, not clipped), rectangles given as fractions of the picture's
// size, or an equal grid whose tiles depend on each picture's size. The same
// layout applies to every picture of a run.
class CutLayout {
public:
    static CutLayout FromRects(std::vector<Rect> rects);
    static CutLayout FromGrid(int columns, int rows);
    // The rectangles of a layout file, in its units.
    static CutLayout FromFile(const LayersFile& file);

    bool IsEmpty() const { return Count() == 0; }
    bool IsGrid() const { return m_columns > 0; }
    long long Count() const;
    // The rectangle of layer index on a width x height picture, before
    // clipping. Grid tiles come in reading order; the last column and the
    // last row take the remainder of the division (GridDivision's rule).
    Rect LayerRect(long long index, int width, int height) const;

    // The part of rect inside the picture; empty when none is.
    static Rect Clip(const Rect& rect, int width, int height);

    const std::vector<Rect>& Rects() const { return m_rects; }
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }

private:
    std::vector<Rect> m_rects;
    LayersFile m_fractions; // Units::Fraction, else empty
    int m_columns = 0;
    int m_rows = 0;
};
