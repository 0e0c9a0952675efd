#include "detect/BlobLabels.h"

#include <algorithm>
#include <cstring>

namespace {

// One pass of a 3-wide maximum (grow) or minimum (shrink) along rows, then
// along columns. Outside the map counts as unset when growing and as set
// when shrinking, so a region at the border is not worn away by closing.
// Values are 0 or 1; the inner loops have no branches, so they vectorise.
template <bool Grow>
void filter3(std::vector<uint8_t>& m, std::vector<uint8_t>& t, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    constexpr uint8_t outside = Grow ? 0 : 1;
    const auto pick = [](uint8_t a, uint8_t b, uint8_t c) { return Grow ? uint8_t(a | b | c) : uint8_t(a & b & c); };
    const auto pickWords = [](uint64_t a, uint64_t b, uint64_t c) { return Grow ? a | b | c : a & b & c; };
    const auto load = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto store = [](uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); };
    // The pass along rows goes into three rows kept in turn, the pass along
    // columns straight back into the map: row y is written once row y + 1
    // has been read.
    t.assign(size_t(w) * 4, outside); // rows y - 1, y, y + 1 and the outside
    uint8_t* rows[3] = { t.data(), t.data() + w, t.data() + 2 * size_t(w) };
    const uint8_t* edge = t.data() + 3 * size_t(w);
    const auto alongRow = [&](int y, uint8_t* out) {
        const uint8_t* in = &m[size_t(y) * w];
        if (w == 1) {
            out[0] = pick(outside, in[0], outside);
            return;
        }
        out[0] = pick(outside, in[0], in[1]);
        int x = 1;
        for (; x + 9 <= w; x += 8) // eight pixels a word: values are 0 or 1 per byte
            store(out + x, pickWords(load(in + x - 1), load(in + x), load(in + x + 1)));
        for (; x + 1 < w; ++x)
            out[x] = pick(in[x - 1], in[x], in[x + 1]);
        out[w - 1] = pick(in[w - 2], in[w - 1], outside);
    };
    alongRow(0, rows[1]);
    for (int y = 0; y < h; ++y) {
        const bool last = y + 1 >= h;
        if (!last)
            alongRow(y + 1, rows[2]);
        const uint8_t* up = y > 0 ? rows[0] : edge;
        const uint8_t* mid = rows[1];
        const uint8_t* down = last ? edge : rows[2];
        uint8_t* out = &m[size_t(y) * w];
        int x = 0;
        for (; x + 8 <= w; x += 8)
            store(out + x, pickWords(load(up + x), load(mid + x), load(down + x)));
        for (; x < w; ++x)
            out[x] = pick(up[x], mid[x], down[x]);
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
    }
}

// Fills the region of pixels connected to the seed (x, y) run by run: a run
// is the stretch of a row the region holds; the rows above and below are
// searched for runs touching it, over the same columns (4-neighbourhood) or
// one further either side (8-neighbourhood). inside(i) says whether pixel i
// belongs and is not yet taken; take(run start, run end, y) takes a run.
template <typename Inside, typename Take>
void floodRuns(int x, int y, int w, int h, bool eight, std::vector<std::pair<int, int>>& stack, Inside inside, Take take)
{
    stack.clear();
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        const auto [sx, sy] = stack.back();
        stack.pop_back();
        const size_t row = size_t(sy) * w;
        if (!inside(row + size_t(sx)))
            continue;
        int left = sx, right = sx + 1;
        while (left > 0 && inside(row + size_t(left - 1)))
            --left;
        while (right < w && inside(row + size_t(right)))
            ++right;
        take(left, right, sy);
        const int from = eight ? std::max(left - 1, 0) : left;
        const int to = eight ? std::min(right + 1, w) : right;
        for (int ny : { sy - 1, sy + 1 }) {
            if (ny < 0 || ny >= h)
                continue;
            const size_t other = size_t(ny) * w;
            // One seed per run of the neighbouring row.
            for (int nx = from; nx < to; ++nx)
                if (inside(other + size_t(nx)) && (nx == from || !inside(other + size_t(nx - 1))))
                    stack.emplace_back(nx, ny);
        }
    }
}

// Calls visit(nx, ny) for (x, y) and its eight neighbours inside a w x h map
// until one returns true; returns whether one did.
template <typename Visit>
bool anyAround(int x, int y, int w, int h, Visit visit)
{
    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx)
            if (visit(nx, ny))
                return true;
    return false;
}

} // namespace

BlobLabels::BlobLabels(std::vector<uint8_t> mask, int width, int height)
    : m_mask(std::move(mask))
    , m_width(width)
    , m_height(height)
{
    for (uint8_t& v : m_mask)
        v = v ? 1 : 0;
}

void BlobLabels::Open()
{
    filter3<false>(m_mask, m_scratch, m_width, m_height);
    filter3<true>(m_mask, m_scratch, m_width, m_height);
}

void BlobLabels::Close()
{
    filter3<true>(m_mask, m_scratch, m_width, m_height);
    filter3<false>(m_mask, m_scratch, m_width, m_height);
}

void BlobLabels::FillHoles()
{
    const int w = m_width, h = m_height;
    // One byte per pixel: 1 set, 2 unset and reached from the border, 0 not
    // yet reached.
    std::vector<uint8_t>& state = m_scratch;
    state = m_mask;
    std::vector<std::pair<int, int>> stack;
    const auto inside = [&](size_t i) { return state[i] == 0; };
    const auto take = [&](int left, int right, int y) {
        std::memset(state.data() + size_t(y) * w + left, 2, size_t(right - left));
    };
    const auto from = [&](int x, int y) { floodRuns(x, y, w, h, false, stack, inside, take); };
    for (int x = 0; x < w; ++x) {
        from(x, 0);
        from(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        from(0, y);
        from(w - 1, y);
    }
    for (size_t i = 0; i < m_mask.size(); ++i)
        m_mask[i] = uint8_t(state[i] != 2);
}

void BlobLabels::Label()
{
    const int w = m_width, h = m_height;
    m_labels.assign(m_mask.size(), 0);
    m_blobs.clear();
    std::vector<std::pair<int, int>> stack;
    const auto inside = [&](size_t i) { return m_mask[i] && !m_labels[i]; };
    for (int y0 = 0; y0 < h; ++y0) {
        const uint8_t* row = &m_mask[size_t(y0) * w];
        for (int x0 = 0; x0 < w;) {
            // Run by run: a run of set pixels lies wholly in one region, so
            // one labelled pixel of it means all are.
            const auto* set = static_cast<const uint8_t*>(std::memchr(row + x0, 1, size_t(w - x0)));
            if (!set)
                break;
            x0 = int(set - row);
            if (!m_labels[size_t(y0) * w + x0]) {
                Blob blob;
                blob.label = int(m_blobs.size()) + 1;
                blob.box = Rect(x0, y0, x0 + 1, y0 + 1);
                floodRuns(x0, y0, w, h, true, stack, inside, [&](int left, int right, int y) {
                    std::fill(m_labels.begin() + std::ptrdiff_t(size_t(y) * w + left),
                        m_labels.begin() + std::ptrdiff_t(size_t(y) * w + right), blob.label);
                    blob.area += right - left;
                    blob.box.left = std::min(blob.box.left, left);
                    blob.box.right = std::max(blob.box.right, right);
                    blob.box.top = std::min(blob.box.top, y);
                    blob.box.bottom = std::max(blob.box.bottom, y + 1);
                });
                m_blobs.push_back(blob);
            }
            const auto* unset = static_cast<const uint8_t*>(std::memchr(row + x0, 0, size_t(w - x0)));
            x0 = unset ? int(unset - row) : w;
        }
    }
}

bool BlobLabels::NearLabel(int x, int y, int label) const
{
    return anyAround(x, y, m_width, m_height,
        [&](int nx, int ny) { return m_labels[size_t(ny) * m_width + nx] == label; });
}

bool BlobLabels::NearAnyLabel(int x, int y) const
{
    return anyAround(x, y, m_width, m_height, [&](int nx, int ny) { return m_labels[size_t(ny) * m_width + nx] != 0; });
}

std::vector<QPointF> BlobLabels::OutlinePoints(const Blob& blob) const
{
    std::vector<QPointF> points;
    for (int y = blob.box.top; y < blob.box.bottom; ++y) {
        const int* row = &m_labels[size_t(y) * m_width];
        int first = -1, last = -1;
        for (int x = blob.box.left; x < blob.box.right; ++x) {
            if (row[x] == blob.label) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        points.emplace_back(first, y);
        points.emplace_back(first, y + 1);
        points.emplace_back(last + 1, y);
        points.emplace_back(last + 1, y + 1);
    }
    return points;
}
