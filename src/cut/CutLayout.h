#pragma once

#include "pieces/GridDivision.h"
#include "pieces/LayersFile.h"
#include "base/Rect.h"

#include <vector>

// Where the pieces lie: a fixed list of rectangles (image pixels, exclusive
// right/bottom, not clipped), rectangles given as fractions of the picture's
// size, an equal grid whose tiles depend on each picture's size, or tiles of
// a fixed size from the top left, the last column and row as wide and high
// as what is left. The same layout applies to every picture of a run.
class CutLayout {
public:
    static CutLayout FromRects(std::vector<Rect> rects);
    static CutLayout FromGrid(int columns, int rows);
    // The rectangles of a layout file, in its units.
    static CutLayout FromFile(const LayersFile& file);
    static CutLayout FromTiles(int tileWidth, int tileHeight);
    // Grid and tiles: neighbours share overlap pixels (or overlapPercent of
    // a tile's size); tiles end at the right and bottom edge by edge.
    void SetOverlap(int pixels, double percent);
    void SetEdge(GridDivision::Edge edge) { m_edge = edge; }
    GridDivision::Edge Edge() const { return m_edge; }
    bool HasOverlap() const { return m_overlap > 0 || m_overlapPercent > 0; }

    bool IsEmpty() const { return Count() == 0; }
    bool IsGrid() const { return m_columns > 0; }
    bool IsTiled() const { return m_tileWidth > 0; }
    // Layers on every picture; 0 for tiles, whose number depends on it.
    long long Count() const;
    // Layers on a width x height picture.
    long long CountFor(int width, int height) const;
    // The rectangle of layer index on a width x height picture, before
    // clipping. Grid and fixed tiles come in reading order; the last grid
    // column and row take the remainder of the division, the last fixed
    // column and row what the picture has left (GridDivision's rules).
    Rect LayerRect(long long index, int width, int height) const;
    // Grid and tiles: the rectangle with its row, column and overlaps.
    GridDivision::Cell LayerCell(long long index, int width, int height) const;
    // Why a width x height picture cannot be divided; empty when it can.
    QString Refusal(int width, int height) const;

    // The part of rect inside the picture; empty when none is.
    static Rect Clip(const Rect& rect, int width, int height);

    // Layer index's own name and output settings (a layout file's; none
    // for grids and tiles).
    QString NameAt(long long index) const { return m_file.NameAt(size_t(index)); }
    LayerOutput OutputAt(long long index) const { return m_file.OutputAt(size_t(index)); }

    const std::vector<Rect>& Rects() const { return m_rects; }
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    int TileWidth() const { return m_tileWidth; }
    int TileHeight() const { return m_tileHeight; }

private:
    std::vector<Rect> m_rects;
    LayersFile m_fractions; // Units::Fraction, else empty
    LayersFile m_file; // the names and settings of a layout file's layers
    int m_columns = 0;
    int m_rows = 0;
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    int m_overlap = 0;
    double m_overlapPercent = 0;
    GridDivision::Edge m_edge = GridDivision::Edge::Keep;

    GridDivision Division() const;
};
