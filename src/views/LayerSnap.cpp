/*
 * Works out, one axis at a time and in image pixels, how far an edge or a box must shift to land
 * on a line. The constructor settles the mode: a block grid pulls from any distance, while picture
 * and layer edges, gathered once, pull only within m_reach. Results are shifts to add, not
 * positions.
 */
#include "views/LayerSnap.h"

#include "doc/CKorvelDoc.h"
#include "pieces/LosslessCheck.h"
#include "views/ImageRenderer.h"

#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The block line nearest v: a multiple of block between 0 and extent, or
// extent itself (a last, partial block ends there).
int NearestLine(int v, int block, int extent)
{
    if (v <= 0)
        return 0;
    if (v >= extent)
        return extent;
    const int below = v / block * block;
    // The last line may be closer than a full block. With block 16 and extent 100, 97 goes to 96
    // and 99 to 100; 98 is 2 from both and takes the lower.
    const int above = static_cast<int>(std::min<long long>(static_cast<long long>(below) + block, extent));
    return v - below <= above - v ? below : above;
}

// The block start nearest v that still lies inside the picture.
int NearestStart(int v, int block, int extent)
{
    // Extent 100 with block 16 gives 96, but extent 96 gives 80, since a block starting at 96
    // would lie outside.
    const int last = extent > 0 ? (extent - 1) / block * block : 0;
    if (v <= 0)
        return 0;
    if (v >= last)
        return last;
    const int below = v / block * block;
    return v - below <= below + block - v ? below : below + block;
}

} // namespace

LayerSnap::LayerSnap(const CKorvelDoc& doc, int except, double zoom, bool edges, bool blocks)
{
    const Picture& picture = *doc.GetImage();
    m_x.extent = picture.GetWidth();
    m_y.extent = picture.GetHeight();
    if (blocks) {
        const QSize block = LosslessCheck::BlockSize(picture);
        if (!block.isEmpty()) {
            m_x.block = block.width();
            m_y.block = block.height();
        }
    }
    // A picture without a block size falls back to edges if those are on. The zoom test also
    // guards the division below.
    m_active = (edges || OnBlocks()) && zoom > 0;
    if (!m_active || OnBlocks())
        return;
    // The same distance on screen at every zoom: twice as many image pixels at zoom 0.5.
    m_reach = kScreenPixels / zoom;
    m_x.lines = { 0, picture.GetWidth() };
    m_y.lines = { 0, picture.GetHeight() };
    for (int i = 0; i < doc.LayerCount(); ++i) {
        if (i == except)
            continue;
        const Rect r = ImageRenderer::ShownRect(*doc.Layer(i));
        m_x.lines.insert(m_x.lines.end(), { r.left, r.right });
        m_y.lines.insert(m_y.lines.end(), { r.top, r.bottom });
    }
}

int LayerSnap::Shift(const Axis& axis, std::initializer_list<int> values) const
{
    if (!m_active)
        return 0;
    if (axis.block > 0) {
        const int v = *values.begin();
        return static_cast<int>(static_cast<long long>(NearestLine(v, axis.block, axis.extent)) - v);
    }
    long long best = 0;
    // Starts beyond the reach; on a tie the line found first stays.
    double bestDistance = m_reach + 1;
    for (int v : values) {
        for (int line : axis.lines) {
            const long long d = static_cast<long long>(line) - v;
            const double distance = std::fabs(static_cast<double>(d));
            if (distance <= m_reach && distance < bestDistance) {
                best = d;
                bestDistance = distance;
            }
        }
    }
    return static_cast<int>(best);
}

int LayerSnap::BoxShift(const Axis& axis, int first, int last) const
{
    // On the grid the first side alone decides, so the box keeps its size.
    if (m_active && axis.block > 0)
        return static_cast<int>(static_cast<long long>(NearestStart(first, axis.block, axis.extent)) - first);
    return Shift(axis, { first, last });
}

long long LayerSnap::StartShift(const Axis& axis, int first, int last) const
{
    if (!m_active || axis.block <= 0)
        return 0;
    long long shift = static_cast<long long>(NearestStart(first, axis.block, axis.extent)) - first;
    // A box that fits but would be pushed over the end takes the start before. With block 16 and
    // extent 100, 90 to 100 would shift by 6 to end at 106, so it shifts by -10.
    if (shift > 0 && last <= axis.extent && static_cast<long long>(last) + shift > axis.extent
        && static_cast<long long>(first) + shift - axis.block >= 0)
        shift -= axis.block;
    return shift;
}

int LayerSnap::Nudge(const Axis& axis, int first, int steps) const
{
    if (!m_active || axis.block <= 0 || steps == 0)
        return steps;
    const long long b = axis.block;
    const long long last = axis.extent > 0 ? (axis.extent - 1) / b * b : 0;
    // Off the grid, the first step goes to the next block start that way.
    const long long from = std::clamp<long long>(first, 0, last);
    // Forward rounds down first and backward rounds up: with block 16, from 20 one step leads to
    // 32 or to 16.
    long long to = steps > 0 ? (from / b + steps) * b : ((from + b - 1) / b + steps) * b;
    to = std::clamp<long long>(to, 0, last);
    // Measured from the unclamped first, so a box starting outside the range is brought back in as
    // well.
    return static_cast<int>(to - first);
}
