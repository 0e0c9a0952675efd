#pragma once

#include "base/Rect.h"

#include <QString>

#include <vector>

// Dividing a rectangle into a grid of pieces: a number of columns and rows,
// or tiles of a given size. The area is first inset by the margin on every
// side; the gutter is left between neighbouring pieces.
//
// Columns x rows: each column gets (width - gutters) / columns pixels and
// the last column also takes what the division leaves over (Last), or the
// leftover pixels go one at a time to evenly spread columns (Spread: piece
// i ends at floor((i + 1) * room / n)). Rows the same way down. Every piece
// is at least one pixel: more columns than pixels cannot be divided.
// Tiles: tiles of exactly the size asked from the top left, the last
// column and row smaller where the area ends inside them (the remainder
// rule does not apply).
//
// Overlap: neighbouring pieces share that many pixels instead of leaving a
// gutter: each piece starts overlap pixels before its left (upper)
// neighbour ends. It is given in pixels, or as a percentage of the piece's
// size (overlapPercent > 0, rounded to whole pixels per direction).
// Tiles: the edge rule says what becomes of the last column and row when
// the area ends inside them: Keep the short tile, Pad it to the full size
// (it reaches past the area; the part outside is filled when written), or
// Shift it inward so it ends at the area's edge and every tile is whole
// (it then shares more with its neighbour).
//
// Pieces come row after row, left to right (RowsFirst), column after
// column, top to bottom (ColumnsFirst), or row after row from the right
// (RightToLeft, the reading order of many comics). Row and column numbers
// count from 0 at the top left whatever the order.
struct GridDivision {
    enum class Mode { Count, Tile };
    enum class Remainder { Last, Spread };
    enum class Order { RowsFirst, ColumnsFirst, RightToLeft };
    enum class Edge { Keep, Pad, Shift };

    Mode mode = Mode::Count;
    int columns = 1; // Count
    int rows = 1;
    int tileWidth = 1; // Tile
    int tileHeight = 1;
    int gutter = 0;
    int margin = 0;
    int overlap = 0; // pixels; not with a gutter
    double overlapPercent = 0; // of the piece's size, in place of overlap when > 0
    Edge edge = Edge::Keep; // Tile
    Remainder remainder = Remainder::Last;
    Order order = Order::RowsFirst;

    struct Cell {
        Rect rect;
        int row = 0;
        int column = 0;
        // Pixels shared with the left and the upper neighbour.
        int overlapX = 0;
        int overlapY = 0;
    };

    static GridDivision Grid(int columns, int rows);
    static GridDivision Tiles(int width, int height);

    // The overlap in pixels along each direction for area (the percentage
    // taken of the pieces' width and height); 0 without overlap.
    int OverlapX(const Rect& area) const;
    int OverlapY(const Rect& area) const;

    // The columns and rows this division makes of area. False, with *why
    // in words for the user, when it cannot divide it (negative sizes, a
    // margin that leaves nothing, more pieces than pixels).
    bool Fit(const Rect& area, int* columns, int* rows, QString* why = nullptr) const;
    // The index-th piece in this division's order; index must be below
    // columns x rows of a successful Fit.
    Cell At(const Rect& area, long long index) const;
    // Every piece in order; empty with *why when the area cannot be divided.
    std::vector<Cell> Cells(const Rect& area, QString* why = nullptr) const;
};
