#include "detect/BlobLabels.h"

#include <algorithm>

namespace {

// One pass of a 3-wide maximum (grow) or minimum (shrink) along rows, then
// along columns. Outside the map counts as unset when growing and as set
// when shrinking, so a region at the border is not worn away by closing.
void filter3(std::vector<uint8_t>& m, int w, int h, bool grow)
{
    std::vector<uint8_t> t(m.size());
    const uint8_t outside = grow ? 0 : 1;
    auto pick = [grow](uint8_t a, uint8_t b, uint8_t c) {
        return grow ? uint8_t(a | b | c) : uint8_t(a & b & c);
    };
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &m[size_t(y) * w];
        uint8_t* out = &t[size_t(y) * w];
        for (int x = 0; x < w; ++x)
            out[x] = pick(x > 0 ? in[x - 1] : outside, in[x], x + 1 < w ? in[x + 1] : outside);
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* up = y > 0 ? &t[size_t(y - 1) * w] : nullptr;
        const uint8_t* mid = &t[size_t(y) * w];
        const uint8_t* down = y + 1 < h ? &t[size_t(y + 1) * w] : nullptr;
        uint8_t* out = &m[size_t(y) * w];
        for (int x = 0; x < w; ++x)
            out[x] = pick(up ? up[x] : outside, mid[x], down ? down[x] : outside);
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
    filter3(m_mask, m_width, m_height, false);
    filter3(m_mask, m_width, m_height, true);
}

void BlobLabels::Close()
{
    filter3(m_mask, m_width, m_height, true);
    filter3(m_mask, m_width, m_height, false);
}

void BlobLabels::FillHoles()
{
    const int w = m_width, h = m_height;
    std::vector<uint8_t> reached(m_mask.size(), 0);
    std::vector<int> stack;
    auto push = [&](int x, int y) {
        const size_t i = size_t(y) * w + x;
        if (!m_mask[i] && !reached[i]) {
            reached[i] = 1;
            stack.push_back(int(i));
        }
    };
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % w, y = i / w;
        if (x > 0)
            push(x - 1, y);
        if (x + 1 < w)
            push(x + 1, y);
        if (y > 0)
            push(x, y - 1);
        if (y + 1 < h)
            push(x, y + 1);
    }
    for (size_t i = 0; i < m_mask.size(); ++i)
        if (!reached[i])
            m_mask[i] = 1;
}

void BlobLabels::Label()
{
    const int w = m_width, h = m_height;
    m_labels.assign(m_mask.size(), 0);
    m_blobs.clear();
    std::vector<int> stack;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            const size_t start = size_t(y0) * w + x0;
            if (!m_mask[start] || m_labels[start])
                continue;
            Blob blob;
            blob.label = int(m_blobs.size()) + 1;
            blob.box = Rect(x0, y0, x0 + 1, y0 + 1);
            m_labels[start] = blob.label;
            stack.push_back(int(start));
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % w, y = i / w;
                ++blob.area;
                blob.box.left = std::min(blob.box.left, x);
                blob.box.right = std::max(blob.box.right, x + 1);
                blob.box.top = std::min(blob.box.top, y);
                blob.box.bottom = std::max(blob.box.bottom, y + 1);
                anyAround(x, y, w, h, [&](int nx, int ny) {
                    const size_t n = size_t(ny) * w + nx;
                    if (m_mask[n] && !m_labels[n]) {
                        m_labels[n] = blob.label;
                        stack.push_back(int(n));
                    }
                    return false;
                });
            }
            m_blobs.push_back(blob);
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
