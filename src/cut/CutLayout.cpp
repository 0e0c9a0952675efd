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

long long CutLayout::CountFor(int width, int height) const
{
    if (!IsTiled())
        return Count();
    if (width <= 0 || height <= 0)
        return 0;
    const long long columns = (static_cast<long long>(width) + m_tileWidth - 1) / m_tileWidth;
    const long long rows = (static_cast<long long>(height) + m_tileHeight - 1) / m_tileHeight;
    return columns * rows;
}

long long CutLayout::Count() const
{
    if (IsTiled())
        return 0;
    if (IsGrid())
        return static_cast<long long>(m_columns) * m_rows;
    if (m_fractions.units == LayersFile::Units::Fraction)
        return static_cast<long long>(m_fractions.fractions.size());
    return static_cast<long long>(m_rects.size());
}

Rect CutLayout::LayerRect(long long index, int width, int height) const
{
    const Rect picture(0, 0, width, height);
    if (IsTiled())
        return GridDivision::Tiles(m_tileWidth, m_tileHeight).At(picture, index).rect;
    if (IsGrid())
        return GridDivision::Grid(m_columns, m_rows).At(picture, index).rect;
    if (m_fractions.units == LayersFile::Units::Fraction)
        return m_fractions.RectAt(static_cast<size_t>(index), width, height);
    return m_rects[static_cast<size_t>(index)];
}

Rect CutLayout::Clip(const Rect& rect, int width, int height)
{
    const Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width),
        std::min(rect.bottom, height));
    return r.IsRectEmpty() ? Rect() : r;
}
