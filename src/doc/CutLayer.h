#pragma once

#include "image/LayerAdjustment.h"
#include "pieces/LayerOutput.h"
#include "image/Picture.h"
#include "base/Rect.h"

#include <QSize>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

// One piece cut from the picture. A layer keeps:
//   - the version of the whole picture it was cut from (shared with the
//     document and every other layer cut from it; versions are never copied
//     and never change),
//   - the region of that version it was cut from (its source rectangle,
//     image pixels, exclusive right/bottom, not clipped to the picture),
//   - the ordered list of its own adjustments,
// and, made from those, its own pixels and its rectangle: the pixels inside
// the source rectangle (clipped to the picture) with the adjustments applied
// in order, and the rectangle the adjustments leave. That rectangle is what
// the views show and what the export names: its left and top are always the
// source rectangle's; a quarter turn exchanges its width and height, a free
// turn gives it the turned pixels' size.
//
// Copies share pixels and source (QImage and shared_ptr semantics); a copy
// changed later does not change the original.
class QPainter;
class QRect;
class ReducedCopies;
class StretchCache;

class CutLayer {
public:
    CutLayer() = default;
    // Cut from source at rect.
    CutLayer(std::shared_ptr<const Picture> source, const Rect& rect);
    // A record of given pixels that was not cut from a picture version (the
    // whole picture while an adjustment dialog works on it): it cannot be
    // cut again.
    CutLayer(const Rect& rect, Picture image);

    const Rect& GetRect() const { return m_rect; }
    const Picture& GetImage() const { return m_image; }
    const Rect& SourceRect() const { return m_sourceRect; }
    const std::shared_ptr<const Picture>& Source() const { return m_source; }
    const std::vector<LayerAdjustment>& Adjustments() const { return m_adjustments; }

    // Applies one adjustment to the pixels and the rectangle and records it.
    // False (and nothing recorded or changed) when it could not be applied.
    bool Apply(const LayerAdjustment& adjustment);
    // This record becomes kept with brightness/contrast applied: the pixels
    // are computed from kept's into this record's own buffer (no allocation
    // when it already has one of the right size), which is what a live
    // preview repeats on every change of a slider. False when memory ran
    // out: the record is then kept as it was given.
    bool ApplyLightFrom(const CutLayer& kept, int brightness, int contrast);

    // Adjustments a live preview shows before they are applied: Defer
    // records one and moves the rectangle as applying it would, leaving the
    // pixels alone (GetImage() keeps the pixels before every deferred one);
    // Draw shows them applied, working out only what is visible; Realise
    // applies them all at once, the result byte for byte that of applying
    // each as it came. False from Defer where Apply would fail for want of
    // pixels; nothing is recorded then.
    bool Defer(const LayerAdjustment& adjustment);
    bool HasPending() const { return !m_pending.empty(); }
    const std::vector<LayerAdjustment>& Pending() const { return m_pending; }
    // The size of the pixels as shown, the deferred adjustments applied.
    QSize ShownSize() const;
    // False (the layer unchanged) when memory runs out or stop turns true
    // between two adjustments; done counts the adjustments applied.
    bool Realise(const std::atomic<bool>* stop = nullptr, std::atomic<int>* done = nullptr);
    // The layer's pixels as shown, stretched into target (see PictureStretch),
    // from copies of its pixels where they suit (they must be copies of
    // GetImage()), else through kept, which keeps small stretches for the
    // next paint.
    void Draw(QPainter& painter, const QRect& target, const ReducedCopies* copies = nullptr,
        StretchCache* kept = nullptr) const;

    // Cuts again from source at sourceRect and applies the adjustments again
    // in order: the result equals cutting there and adjusting afresh. False
    // when an adjustment could not be applied (no memory); the layer is then
    // unchanged.
    bool Recut(std::shared_ptr<const Picture> source, const Rect& sourceRect);
    // The source rectangle that would show the layer at rect: left and top
    // are rect's, the size follows rect's size scaled by how the adjustments
    // map the source's size to the layer's (a quarter turn exchanges them).
    // Without free turns the layer then shows exactly at rect.
    Rect SourceRectFor(const Rect& rect) const;

    // Where the layer's own pixels lie, image pixels: its rectangle less
    // the parts of the source rectangle that lay off the picture (carried
    // through the adjustments), the size of its pixels. This is what the
    // views show and the export writes; a layer without pixels gives an
    // empty rectangle at its top-left.
    Rect PixelRect() const;

    // Changes with every new state of the layer, so a state can be
    // recognised later (the export marks what it wrote).
    quint64 Revision() const { return m_revision; }
    void SetRevision(quint64 revision) { m_revision = revision; }

    // The layer's own name (empty: it goes by its number) and what it asks
    // of its file; both travel with the layer through every change.
    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    const LayerOutput& Output() const { return m_output; }
    void SetOutput(const LayerOutput& output) { m_output = output; }

    // What rebuilds the layer: no pixels, only source, geometry,
    // adjustments, name and output settings.
    struct State {
        std::shared_ptr<const Picture> source;
        Rect sourceRect;
        std::vector<LayerAdjustment> adjustments;
        quint64 revision = 0;
        QString name;
        LayerOutput output;
    };
    State GetState() const { return { m_source, m_sourceRect, m_adjustments, m_revision, m_name, m_output }; }
    // The layer rebuilt from a state; false when the pixel work failed.
    static bool FromState(const State& state, CutLayer* out);

private:
    std::shared_ptr<const Picture> m_source;
    Rect m_sourceRect;
    std::vector<LayerAdjustment> m_adjustments;
    Rect m_rect;
    Picture m_image;
    quint64 m_revision = 0;
    QString m_name;
    LayerOutput m_output;
    std::vector<LayerAdjustment> m_pending;
    Rect m_rectBeforePending;
};
