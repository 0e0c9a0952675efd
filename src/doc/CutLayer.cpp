#include "doc/CutLayer.h"

#include "image/AdjustedPixels.h"
#include "image/LightTable.h"
#include "image/ReducedCopies.h"
#include "image/StretchCache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

CutLayer::CutLayer(std::shared_ptr<const Picture> source, const Rect& rect)
    : m_source(std::move(source))
    , m_sourceRect(rect)
    , m_rect(rect)
{
    // A crop that misses the picture leaves the layer without pixels, as
    // the strip and the export expect to meet such layers.
    if (m_source)
        m_source->Crop(rect, &m_image);
}

CutLayer::CutLayer(const Rect& rect, Picture image)
    : m_sourceRect(rect)
    , m_rect(rect)
    , m_image(std::move(image))
{
}

bool CutLayer::Apply(const LayerAdjustment& adjustment)
{
    if (!adjustment.Apply(m_image, m_rect))
        return false;
    if (!adjustment.IsIdentity())
        m_adjustments.push_back(adjustment);
    return true;
}

bool CutLayer::ApplyLightFrom(const CutLayer& kept, int brightness, int contrast)
{
    const LayerAdjustment light = LayerAdjustment::MakeLight(brightness, contrast);
    // This record's buffer, to be written again (a part not in memory has none).
    QImage pixels = m_image.Paged() ? QImage() : std::move(m_image.Image());
    *this = kept;
    if (!m_image.IsValid())
        return true;
    // A part of a picture not in memory is read, once, for the table to work on.
    if (m_image.Paged() && !m_image.Realise())
        return false;
    const LightTable table = LightTable::Compose(LightTable(0, contrast), LightTable(brightness, 0));
    // Straight into the buffer this record had, unless it is the kept one.
    if (table.ApplyFrom(std::as_const(m_image).Image(), pixels) && !pixels.isNull()) {
        m_image.Image() = std::move(pixels); // keeps the file's profile and density
        if (!light.IsIdentity())
            m_adjustments.push_back(light);
        return true;
    }
    return Apply(light);
}

bool CutLayer::Recut(std::shared_ptr<const Picture> source, const Rect& sourceRect)
{
    CutLayer fresh(std::move(source), sourceRect);
    for (const LayerAdjustment& a : m_adjustments) {
        // An adjustment on a layer without pixels changes nothing, as it
        // would have when made there; any other failure is a failure.
        if (!a.Apply(fresh.m_image, fresh.m_rect) && fresh.m_image.IsValid())
            return false;
    }
    fresh.m_adjustments = m_adjustments;
    fresh.m_revision = m_revision;
    fresh.m_name = m_name;
    fresh.m_output = m_output;
    *this = std::move(fresh);
    return true;
}

Rect CutLayer::SourceRectFor(const Rect& rect) const
{
    bool exchanged = false;
    for (const LayerAdjustment& a : m_adjustments)
        exchanged ^= a.ExchangesSides();
    const qint64 shownW = exchanged ? m_rect.Height() : m_rect.Width();
    const qint64 shownH = exchanged ? m_rect.Width() : m_rect.Height();
    const qint64 wantW = exchanged ? rect.Height() : rect.Width();
    const qint64 wantH = exchanged ? rect.Width() : rect.Height();
    const qint64 srcW = m_sourceRect.Width();
    const qint64 srcH = m_sourceRect.Height();
    auto scale = [](qint64 want, qint64 src, qint64 shown) {
        if (shown <= 0 || src == shown)
            return want;
        return qint64(std::llround(double(want) * double(src) / double(shown)));
    };
    const qint64 w = scale(wantW, srcW, shownW);
    const qint64 h = scale(wantH, srcH, shownH);
    auto hold = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    return Rect(rect.left, rect.top, hold(rect.left + w), hold(rect.top + h));
}

bool CutLayer::FromState(const State& state, CutLayer* out)
{
    CutLayer layer;
    layer.m_adjustments = state.adjustments;
    if (!layer.Recut(state.source, state.sourceRect))
        return false;
    layer.m_revision = state.revision;
    layer.m_name = state.name;
    layer.m_output = state.output;
    *out = std::move(layer);
    return true;
}

Rect CutLayer::PixelRect() const
{
    if (!m_image.IsValid())
        return Rect(m_rect.left, m_rect.top, m_rect.left, m_rect.top);
    // The source rectangle's margins off the picture: left, top, right, bottom.
    qint64 m[4] = { 0, 0, 0, 0 };
    if (m_source) {
        const Rect& s = m_sourceRect;
        m[0] = std::max<qint64>(0, -qint64(s.left));
        m[1] = std::max<qint64>(0, -qint64(s.top));
        m[2] = std::max<qint64>(0, qint64(s.right) - m_source->GetWidth());
        m[3] = std::max<qint64>(0, qint64(s.bottom) - m_source->GetHeight());
    }
    // Adjustments a preview shows before they are applied move the margins too.
    std::vector<LayerAdjustment> all = m_adjustments;
    all.insert(all.end(), m_pending.begin(), m_pending.end());
    for (const LayerAdjustment& a : all) {
        switch (a.kind) {
        case LayerAdjustment::Mirror:
            std::swap(m[0], m[2]);
            break;
        case LayerAdjustment::Flip:
            std::swap(m[1], m[3]);
            break;
        case LayerAdjustment::TurnRight: // the bottom comes to the left
            std::rotate(m, m + 3, m + 4);
            break;
        case LayerAdjustment::TurnLeft: // the top comes to the left
            std::rotate(m, m + 1, m + 4);
            break;
        case LayerAdjustment::FreeTurn: // the turned pixels fill the rectangle
        case LayerAdjustment::Crop: // so do the pixels kept
            std::fill(m, m + 4, 0);
            break;
        case LayerAdjustment::Light:
            break;
        }
    }
    auto hold = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
    const qint64 left = m_rect.left + m[0];
    const qint64 top = m_rect.top + m[1];
    const QSize shown = ShownSize();
    return Rect(hold(left), hold(top), hold(left + shown.width()), hold(top + shown.height()));
}

bool CutLayer::Defer(const LayerAdjustment& adjustment)
{
    // A preview works on pixels in memory.
    if (!m_image.IsValid() || !m_image.Realise())
        return false;
    if (adjustment.IsIdentity())
        return true;
    QSize size = ShownSize();
    Rect rect = m_rect;
    if (!adjustment.ApplyToSize(size, rect))
        return false;
    if (m_pending.empty())
        m_rectBeforePending = m_rect;
    m_pending.push_back(adjustment);
    m_rect = rect;
    return true;
}

QSize CutLayer::ShownSize() const
{
    if (m_pending.empty())
        return QSize(m_image.GetWidth(), m_image.GetHeight());
    return AdjustedPixels(m_image.Image(), m_pending).Size();
}

bool CutLayer::Realise(const std::atomic<bool>* stop, std::atomic<int>* done)
{
    if (m_pending.empty())
        return true;
    // Applied to a copy of the record, so that failing halfway changes
    // nothing; the pixels are shared until the first change writes them.
    CutLayer result = *this;
    result.m_rect = m_rectBeforePending;
    result.m_pending.clear();
    for (const LayerAdjustment& a : m_pending) {
        if (stop && stop->load())
            return false;
        if (!result.Apply(a))
            return false;
        if (done)
            ++*done;
    }
    *this = std::move(result);
    return true;
}

void CutLayer::Draw(
    QPainter& painter, const QRect& target, const ReducedCopies* copies, StretchCache* kept) const
{
    if (!m_pending.empty())
        AdjustedPixels(m_image.Image(), m_pending).Draw(painter, target, copies);
    else if (m_image.Paged())
        m_image.Draw(painter, target); // only what is on screen is read
    else if (copies && copies->PictureSize() == QSize(m_image.GetWidth(), m_image.GetHeight()))
        copies->Draw(painter, target, m_image.Image());
    else if (kept)
        kept->Draw(painter, target, m_image.Image());
    else
        m_image.Draw(painter, target);
}
