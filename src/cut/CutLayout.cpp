/*
 * Keeps one kind of layout at a time and answers, for a picture of a given size, how many layers
 * there are and where each one lies. The factory functions fill the fields of one kind, and
 * IsTiled, IsGrid and the units of m_fractions then choose the branch, in that order, leaving the
 * plain rectangle list as the last case. Grid and tile positions come from a GridDivision built
 * anew on each call, so overlap and edge may be set after the layout is made.
 */
#include "cut/CutLayout.h"

#include "pieces/GridDivision.h"

#include <algorithm>

CutLayout CutLayout::FromRects(std::vector<Rect> rects)
{
    CutLayout l;
    l.m_rects = std::move(rects);
    return l;
}

CutLayout CutLayout::FromGrid(int columns, int rows)
{
    CutLayout l;
    l.m_columns = columns;
    l.m_rows = rows;
    return l;
}

CutLayout CutLayout::FromFile(const LayersFile& file)
{
    CutLayout l;
    if (file.units == LayersFile::Units::Pixel) {
        l = FromRects(file.rects);
    } else {
        l.m_fractions.units = LayersFile::Units::Fraction;
        l.m_fractions.fractions = file.fractions;
    }
    // After the branch, because the pixel case replaces l as a whole and would drop names set
    // earlier.
    l.m_file.names = file.names;
    l.m_file.outputs = file.outputs;
    return l;
}

CutLayout CutLayout::FromTiles(int tileWidth, int tileHeight)
{
    CutLayout l;
    l.m_tileWidth = tileWidth;
    l.m_tileHeight = tileHeight;
    return l;
}

void CutLayout::SetOverlap(int pixels, double percent)
{
    m_overlap = pixels;
    m_overlapPercent = percent;
}

GridDivision CutLayout::Division() const
{
    GridDivision d = IsTiled() ? GridDivision::Tiles(m_tileWidth, m_tileHeight) : GridDivision::Grid(m_columns, m_rows);
    d.overlap = m_overlap;
    d.overlapPercent = m_overlapPercent;
    d.edge = m_edge;
    return d;
}

long long CutLayout::CountFor(int width, int height) const
{
    if (!IsTiled())
        return Count();
    int columns = 0, rows = 0;
    if (width <= 0 || height <= 0 || !Division().Fit(Rect(0, 0, width, height), &columns, &rows))
        return 0;
    return static_cast<long long>(columns) * rows;
}

QString CutLayout::Refusal(int width, int height) const
{
    if (!IsTiled() && !IsGrid())
        return QString();
    int columns = 0, rows = 0;
    QString why;
    return Division().Fit(Rect(0, 0, width, height), &columns, &rows, &why) ? QString() : why;
}

GridDivision::Cell CutLayout::LayerCell(long long index, int width, int height) const
{
    if (!IsTiled() && !IsGrid())
        return GridDivision::Cell { LayerRect(index, width, height) };
    return Division().At(Rect(0, 0, width, height), index);
}

long long CutLayout::Count() const
{
    if (IsTiled())
        return 0;
    // Widened before the product: 65535 x 65535 is 4294836225, more than a 32-bit int holds.
    if (IsGrid())
        return static_cast<long long>(m_columns) * m_rows;
    if (m_fractions.units == LayersFile::Units::Fraction)
        return static_cast<long long>(m_fractions.fractions.size());
    return static_cast<long long>(m_rects.size());
}

Rect CutLayout::LayerRect(long long index, int width, int height) const
{
    const Rect picture(0, 0, width, height);
    if (IsTiled() || IsGrid())
        return Division().At(picture, index).rect;
    if (m_fractions.units == LayersFile::Units::Fraction)
        return m_fractions.RectAt(static_cast<size_t>(index), width, height);
    // No bounds check: index must lie from 0 to Count() - 1.
    return m_rects[static_cast<size_t>(index)];
}

Rect CutLayout::Clip(const Rect& rect, int width, int height)
{
    const Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width),
        std::min(rect.bottom, height));
    // A rect from 1200 to 1400 on a picture 1000 wide has become 1200 to 1000 here, which counts
    // as empty.
    return r.IsRectEmpty() ? Rect() : r;
}
