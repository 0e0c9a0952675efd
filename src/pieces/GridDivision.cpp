/*
 * Works out the rectangles of a grid over an area, without touching pixels. makeAxes checks the
 * settings and reduces each direction to an Axis, whose Span gives the start and end of any piece
 * directly from its number; At joins a column span and a row span into a cell, and Cells does so
 * for the whole grid. An overlap travels as a negative gutter, so the same formulas serve both.
 * Span divides by count, so it may be used only on an axis makeAxis has accepted.
 */
#include "pieces/GridDivision.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// One direction of the division: n pieces over length pixels from origin.
struct Axis {
    // In the area's own coordinates, margin already added; Span computes from 0 and adds this
    // last.
    long long origin = 0;
    long long length = 0; // inside the margins
    long long gutter = 0; // negative: the overlap
    int count = 0;
    bool tiles = false;
    long long tile = 0; // Tile
    GridDivision::Edge edge = GridDivision::Edge::Keep; // Tile
    bool spread = false; // Count

    // Start and end (exclusive) of piece i.
    std::pair<long long, long long> Span(long long i) const
    {
        if (tiles) {
            long long start = i * (tile + gutter);
            // Only the last tile can run past the end. Length 100 in tiles of 30 puts it at 90:
            // Keep gives 90 to 100, Pad 90 to 120, Shift 70 to 100. When the tile is longer than
            // the whole length, Shift starts at 0 and the tile still ends at the length.
            if (i == count - 1 && start + tile > length) {
                if (edge == GridDivision::Edge::Pad)
                    return { origin + start, origin + start + tile };
                if (edge == GridDivision::Edge::Shift)
                    start = std::max(0LL, length - tile);
            }
            return { origin + start, origin + std::min(length, start + tile) };
        }
        // Pixels the pieces hold together; an overlap counts shared pixels twice and so enlarges
        // it. Length 100 in 3 pieces with a gutter of 5 leaves 90, pieces of 30; with an overlap
        // of 10 it is 120, pieces of 40 at 0, 30 and 60.
        const long long room = length - (count - 1) * gutter;
        // A room of 10 in 4 pieces ends at 2, 5, 7 and 10, widths 2, 3, 2, 3; without spread the
        // widths are 2, 2, 2, 4. Multiplying before dividing makes each end meet the next start,
        // so no pixel is lost to rounding.
        if (spread) {
            const long long start = i * room / count + i * gutter;
            const long long end = (i + 1) * room / count + i * gutter;
            return { origin + start, origin + end };
        }
        const long long base = room / count;
        const long long start = i * (base + gutter);
        const long long end = i == count - 1 ? length : start + base;
        return { origin + start, origin + end };
    }
};

// The overlap in pixels along one direction of length pixels.
long long overlapOf(const GridDivision& d, long long length, bool across)
{
    if (d.overlapPercent <= 0)
        return d.overlap;
    // The cap keeps the divisor below positive also for OverlapX and OverlapY, which don't pass
    // through makeAxes; 99.5 percent counts as 99.
    const double p = std::min(d.overlapPercent, 99.0) / 100;
    if (d.mode == GridDivision::Mode::Tile)
        return std::llround((across ? d.tileWidth : d.tileHeight) * p);
    // n pieces of width w sharing p * w with each neighbour cover
    // n * w - (n - 1) * p * w pixels.
    const int n = across ? d.columns : d.rows;
    // makeAxis asks for the overlap before it checks the count, so a count of 0 has to get through
    // here without a division.
    if (n < 1)
        return 0;
    // Solved for w, then multiplied by p: length 1000 in 3 pieces at 25% gives w = 1000 / 2.5 =
    // 400 and an overlap of 100, and 3 * 400 - 2 * 100 is 1000 again.
    return std::llround(length / (n - (n - 1) * p) * p);
}

// Fills axis for one direction; false with *why when it cannot be divided.
bool makeAxis(const GridDivision& d, long long start, long long size, bool across, Axis* axis, QString* why)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    axis->origin = start + d.margin;
    axis->length = size - 2LL * d.margin;
    const long long overlap = overlapOf(d, axis->length, across);
    axis->gutter = overlap > 0 ? -overlap : d.gutter;
    axis->tiles = d.mode == GridDivision::Mode::Tile;
    axis->edge = d.edge;
    axis->spread = d.remainder == GridDivision::Remainder::Spread;
    if (size < 1)
        return fail(QCoreApplication::translate("GridDivision", "没有可分的区域"));
    if (axis->length < 1)
        return fail(QCoreApplication::translate("GridDivision", "边距 %1 像素太大，没有留下可分的部分").arg(d.margin));
    if (axis->tiles) {
        axis->tile = across ? d.tileWidth : d.tileHeight;
        if (axis->tile < 1)
            return fail(QCoreApplication::translate("GridDivision", "块的宽和高至少为 1 像素"));
        // Tiles advance by tile - overlap, which must stay above 0 for the count below to divide
        // by it.
        if (overlap >= axis->tile)
            return fail(QCoreApplication::translate("GridDivision", "重叠 %1 像素须小于块的宽和高").arg(overlap));
        // Rounds (length - overlap) / (tile - overlap) up: length 100, tile 40, overlap 10 gives 3
        // tiles at 0, 30 and 60, and length 101 needs a fourth. The minimum of 1 covers a length
        // shorter than the overlap. Without overlap it counts the starts that fall inside the
        // length: tile 30 with gutter 10 gives 0, 40 and 80.
        if (overlap > 0) // as many tiles as it takes to cover the length
            axis->count = int(std::max(1LL, (axis->length - overlap + axis->tile - overlap - 1) / (axis->tile - overlap)));
        else
            axis->count = int((axis->length - 1) / (axis->tile + axis->gutter) + 1);
        return true;
    }
    axis->count = across ? d.columns : d.rows;
    if (axis->count < 1)
        return fail(QCoreApplication::translate("GridDivision", "列数和行数至少为 1"));
    // A piece must be wider than what it shares: length 10 in 3 pieces overlapping by 10 makes
    // pieces of 30 / 3 = 10, which would all start at the same place.
    if (overlap > 0 && axis->count > 1 && (axis->length + (axis->count - 1LL) * overlap) / axis->count <= overlap)
        return fail(across ? QCoreApplication::translate("GridDivision", "宽 %1 像素分成 %n 列时容不下 %2 像素的重叠", nullptr, axis->count).arg(axis->length).arg(overlap)
                           : QCoreApplication::translate("GridDivision", "高 %1 像素分成 %n 行时容不下 %2 像素的重叠", nullptr, axis->count).arg(axis->length).arg(overlap));
    // Also catches gutters that use up the length: length 10 in 4 pieces with gutters of 3 leaves
    // 1 pixel for 4 pieces.
    if (axis->length - (axis->count - 1LL) * axis->gutter < axis->count)
        return fail(across ? QCoreApplication::translate("GridDivision", "宽 %1 像素分不成 %n 列", nullptr, axis->count).arg(axis->length)
                           : QCoreApplication::translate("GridDivision", "高 %1 像素分不成 %n 行", nullptr, axis->count).arg(axis->length));
    return true;
}

bool makeAxes(const GridDivision& d, const Rect& area, Axis* x, Axis* y, QString* why)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (d.gutter < 0 || d.margin < 0 || d.overlap < 0 || d.overlapPercent < 0)
        return fail(QCoreApplication::translate("GridDivision", "间距、边距和重叠不能为负数"));
    // An Axis holds both in its one gutter field, so they can't be combined.
    if (d.gutter > 0 && (d.overlap > 0 || d.overlapPercent > 0))
        return fail(QCoreApplication::translate("GridDivision", "间距和重叠只能选用一种"));
    if (d.overlapPercent >= 100)
        return fail(QCoreApplication::translate("GridDivision", "重叠须小于 100%"));
    // Widened before subtracting, as right - left can exceed an int. The columns are checked
    // first, so *why speaks of them when both directions fail.
    return makeAxis(d, area.left, qint64(area.right) - area.left, true, x, why)
        && makeAxis(d, area.top, qint64(area.bottom) - area.top, false, y, why);
}

} // namespace

GridDivision GridDivision::Grid(int columns, int rows)
{
    GridDivision d;
    d.columns = columns;
    d.rows = rows;
    return d;
}

GridDivision GridDivision::Tiles(int width, int height)
{
    GridDivision d;
    d.mode = Mode::Tile;
    d.tileWidth = width;
    d.tileHeight = height;
    return d;
}

// Takes the margins off as makeAxis does, so the percentage is of the same length, but checks
// nothing: the number means something only for a division that Fit accepts.
int GridDivision::OverlapX(const Rect& area) const
{
    return int(overlapOf(*this, qint64(area.right) - area.left - 2LL * margin, true));
}

int GridDivision::OverlapY(const Rect& area) const
{
    return int(overlapOf(*this, qint64(area.bottom) - area.top - 2LL * margin, false));
}

// The outputs are left untouched on failure.
bool GridDivision::Fit(const Rect& area, int* columnsOut, int* rowsOut, QString* why) const
{
    Axis x, y;
    if (!makeAxes(*this, area, &x, &y, why))
        return false;
    *columnsOut = x.count;
    *rowsOut = y.count;
    return true;
}

// Builds both axes afresh on each call, so it keeps no state; a division that fails or an index
// out of range gives a default Cell, without a reason.
GridDivision::Cell GridDivision::At(const Rect& area, long long index) const
{
    Axis x, y;
    if (!makeAxes(*this, area, &x, &y, nullptr) || index < 0 || index >= (long long)x.count * y.count)
        return Cell();
    Cell cell;
    // In a grid of 3 columns and 2 rows index 3 is column 1, row 1 here; by rows it is row 1,
    // column 0, or column 2 from the right.
    if (order == Order::ColumnsFirst) {
        cell.column = int(index / y.count);
        cell.row = int(index % y.count);
    } else {
        cell.row = int(index / x.count);
        cell.column = int(index % x.count);
        if (order == Order::RightToLeft)
            cell.column = x.count - 1 - cell.column;
    }
    const auto [left, right] = x.Span(cell.column);
    const auto [top, bottom] = y.Span(cell.row);
    cell.rect = Rect(int(left), int(top), int(right), int(bottom));
    // Measured from the real spans, not taken from the setting, so a shifted tile reports its
    // larger share: 70 to 100 after 60 to 90 shares 20. A gutter makes the difference negative,
    // which becomes 0.
    if (cell.column > 0)
        cell.overlapX = int(std::max(0LL, x.Span(cell.column - 1).second - left));
    if (cell.row > 0)
        cell.overlapY = int(std::max(0LL, y.Span(cell.row - 1).second - top));
    return cell;
}

std::vector<GridDivision::Cell> GridDivision::Cells(const Rect& area, QString* why) const
{
    int columnCount = 0, rowCount = 0;
    if (!Fit(area, &columnCount, &rowCount, why))
        return {};
    // Multiplied as long long, since columns times rows can pass the range of an int.
    const long long count = (long long)columnCount * rowCount;
    std::vector<Cell> cells;
    cells.reserve(size_t(count));
    for (long long i = 0; i < count; ++i)
        cells.push_back(At(area, i));
    return cells;
}
