#include "views/LayerSnap.h"

#include "doc/CKorvelDoc.h"
#include "views/ImageRenderer.h"

#include <cmath>
#include <cstdlib>

LayerSnap::LayerSnap(const CKorvelDoc& doc, int except, double zoom, bool active)
    : m_active(active && zoom > 0)
{
    if (!m_active)
        return;
    m_reach = kScreenPixels / zoom;
    const Picture& picture = *doc.GetImage();
    m_xs = { 0, picture.GetWidth() };
    m_ys = { 0, picture.GetHeight() };
    for (int i = 0; i < doc.LayerCount(); ++i) {
        if (i == except)
            continue;
        const Rect r = ImageRenderer::ShownRect(*doc.Layer(i));
        m_xs.insert(m_xs.end(), { r.left, r.right });
        m_ys.insert(m_ys.end(), { r.top, r.bottom });
    }
}

int LayerSnap::Shift(const std::vector<int>& lines, std::initializer_list<int> values) const
{
    if (!m_active)
        return 0;
    long long best = 0;
    double bestDistance = m_reach + 1;
    for (int v : values) {
        for (int line : lines) {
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
