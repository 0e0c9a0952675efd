#pragma once

#include "base/Rect.h"
#include "image/StretchCache.h"

#include <QBrush>
#include <QColor>

class CKorvelDoc;
class CutLayer;
class QPainter;
class QRect;

// What the image view shows of a document: the grey margin, a checkerboard
// under a picture (and layers) with transparency, the picture at
// the document's zoom factor, every layer in its own pixels where they lie
// (never stretched over a rectangle that reaches past the picture), the
// selected layer's pixels over the others', then every layer's hatched
// frame over all the pixels, the rubber band, and the selected frame last.
//
// Every layer carries its export number at its top-left, so the user sees
// which rectangle becomes which file.
//
// The painter works in canvas pixels, clipped to visible (the part of the
// canvas on screen); only that part is computed, so every zoom costs the
// same per paint.
class ImageRenderer {
public:
    static inline const QColor kMargin { 128, 128, 128 };
    // The selected layer's frame, round its hatched band.
    static inline const QColor kSelected { 0, 120, 215 };
    static constexpr int kSelectedWidth = 2;
    // Width of the hatched band drawn just outside a frame's rectangle.
    static constexpr int kHatchWidth = 3;

    ImageRenderer();
    // The checkerboard's squares, canvas pixels, and its two greys.
    static constexpr int kCheckerSquare = 8;
    static inline const QColor kCheckerLight { 204, 204, 204 };
    static inline const QColor kCheckerDark { 153, 153, 153 };

    // Everything, for a document with a picture; the margin alone without.
    void Paint(QPainter& painter, const CKorvelDoc& doc, const QRect& visible) const;

    // The hatched band around rect (canvas pixels, any orientation).
    void DrawHatchedFrame(QPainter& painter, const Rect& rect) const;
    // Where a layer shows, image pixels: where its pixels are, or its
    // rectangle when it has none.
    static Rect ShownRect(const CutLayer& layer);
    // Whether a rubber band is drawn at all: not when it is empty or 2 canvas
    // pixels wide or less.
    static bool BandShown(const Rect& band);
    // Whether that band would touch visible.
    static bool FrameVisible(const Rect& rect, const QRect& visible);
    // The number the layer at index gets in an export whose dialog keeps
    // its default start number (the dialog starts afresh every time).
    static long long ExportNumber(int index);
    // A layer's export number, small, in a dark box whose top-left is at;
    // the box is returned.
    static QRect DrawNumber(QPainter& painter, const QPoint& at, long long number);
    // The same with the layer's own name after the number, cut short with
    // "…" to stay within maxWidth pixels; a layer without a name gets its
    // number alone, as DrawNumber draws it.
    static QRect DrawLabel(
        QPainter& painter, const QPoint& at, long long number, const QString& name, int maxWidth = 240);
    // The box DrawLabel would draw, without drawing it.
    static QRect LabelBox(const QPoint& at, long long number, const QString& name, int maxWidth = 240);
    // A short text the same way, in a box of the given colour; at is the
    // box's bottom-left when fromBottom.
    static QRect DrawTag(QPainter& painter, const QPoint& at, const QString& text, const QColor& box,
        bool fromBottom = false);
    // The size of the box DrawTag draws for text.
    static QSize TagSize(const QString& text);

private:
    void DrawImage(QPainter& painter, const CKorvelDoc& doc, const QRect& visible) const;
    void DrawLayers(QPainter& painter, const CKorvelDoc& doc, const QRect& visible) const;

    void DrawSelectedFrame(QPainter& painter, const Rect& rect) const;

    QBrush m_hatchBrush;
    QBrush m_checkerBrush;
    // Zoomed-out layers, stretched once per zoom rather than on every paint.
    mutable StretchCache m_layerStretches;
};
