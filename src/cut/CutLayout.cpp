#include "cut/CutLayout.h"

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
    return static_cast<long long>(m_rects.size());
}

Rect CutLayout::LayerRect(long long index, int width, int height) const
{
    if (IsTiled()) {
        const long long columns = (static_cast<long long>(width) + m_tileWidth - 1) / m_tileWidth;
        const long long left = index % columns * m_tileWidth;
        const long long top = index / columns * m_tileHeight;
        return Rect(int(left), int(top), int(std::min<long long>(width, left + m_tileWidth)),
            int(std::min<long long>(height, top + m_tileHeight)));
    }
    if (!IsGrid())
        return m_rects[static_cast<size_t>(index)];
    const int col = static_cast<int>(index % m_columns);
    const int row = static_cast<int>(index / m_columns);
    const int tileW = width / m_columns;
    const int tileH = height / m_rows;
    const int left = col * tileW;
    const int top = row * tileH;
    const int right = col == m_columns - 1 ? width : left + tileW;
    const int bottom = row == m_rows - 1 ? height : top + tileH;
    return Rect(left, top, right, bottom);
}

Rect CutLayout::Clip(const Rect& rect, int width, int height)
{
    const Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width),
        std::min(rect.bottom, height));
    return r.IsRectEmpty() ? Rect() : r;
}
