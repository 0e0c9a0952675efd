#include "views/ImageRenderer.h"

#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "doc/ExportUi.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace {

// Thin dark diagonals every fourth pixel on white. The painter's transform
// anchors the pattern to the canvas origin, so it does not crawl while scrolling.
QBrush MakeHatchBrush()
{
    QImage tile(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.setPixel(x, y, (x + y) % 4 == 3 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return QBrush(tile);
}

// The usual sign of transparency under a picture: grey squares, anchored
// like the hatch to the canvas origin.
QBrush MakeCheckerBrush()
{
    const int n = ImageRenderer::kCheckerSquare;
    QImage tile(2 * n, 2 * n, QImage::Format_RGB32);
    for (int y = 0; y < 2 * n; ++y)
        for (int x = 0; x < 2 * n; ++x)
            tile.setPixel(x, y, ((x / n) + (y / n)) % 2 ? ImageRenderer::kCheckerDark.rgb() : ImageRenderer::kCheckerLight.rgb());
    return QBrush(tile);
}

// Canvas rectangles of absurd layers (far past the picture) are held well
// inside int, so widths and the hatch band cannot overflow; the part that
// is cut off lies far beyond any scroll position.
Rect Drawable(const Rect& rect)
{
    auto hold = [](int v) { return std::clamp(v, -(1 << 29), 1 << 29); };
    const Rect r = rect.Normalized();
    return Rect(hold(r.left), hold(r.top), hold(r.right), hold(r.bottom));
}

} // namespace

ImageRenderer::ImageRenderer()
    : m_hatchBrush(MakeHatchBrush())
    , m_checkerBrush(MakeCheckerBrush())
{
}

void ImageRenderer::Paint(QPainter& painter, const CKorvelDoc& doc, const QRect& visible) const
{
    if (!doc.GetImage()->IsValid()) {
        // Nothing to show; keep the pane tidy rather than leave stale pixels.
        painter.fillRect(visible, kMargin);
        return;
    }
    DrawImage(painter, doc, visible);
    DrawLayers(painter, doc, visible);
}

void ImageRenderer::DrawHatchedFrame(QPainter& painter, const Rect& rect) const
{
    const Rect r = Drawable(rect);
    const int w = kHatchWidth;
    painter.fillRect(Rect(r.left - w, r.top - w, r.right + w, r.top).toQRect(), m_hatchBrush);
    painter.fillRect(Rect(r.left - w, r.bottom, r.right + w, r.bottom + w).toQRect(), m_hatchBrush);
    painter.fillRect(Rect(r.left - w, r.top, r.left, r.bottom).toQRect(), m_hatchBrush);
    painter.fillRect(Rect(r.right, r.top, r.right + w, r.bottom).toQRect(), m_hatchBrush);
}

Rect ImageRenderer::ShownRect(const CutLayer& layer)
{
    // A layer without pixels still shows where it was put.
    return layer.GetImage().IsValid() ? layer.PixelRect() : layer.GetRect().Normalized();
}

bool ImageRenderer::BandShown(const Rect& band)
{
    const Rect r = Drawable(band);
    return !r.IsRectEmpty() && r.Width() > 2;
}

bool ImageRenderer::FrameVisible(const Rect& rect, const QRect& visible)
{
    const Rect n = Drawable(rect);
    return Rect(n.left - kHatchWidth, n.top - kHatchWidth, n.right + kHatchWidth, n.bottom + kHatchWidth)
        .toQRect()
        .intersects(visible);
}

void ImageRenderer::DrawImage(QPainter& painter, const CKorvelDoc& doc, const QRect& visible) const
{
    painter.fillRect(visible, kMargin);
    const QSize shown = doc.ShownSize();
    const QSize canvas = CanvasMapping::CanvasSize(shown.width(), shown.height(), doc.GetZoom());
    const QRect target(QPoint(0, 0), canvas);
    if (canvas.isEmpty() || !target.intersects(visible))
        return;
    // Layers with pixels cover their rectangles entirely, so the picture is
    // stretched only into what they leave open: the result is the same
    // (every pixel is mapped on its own), the work is not done twice.
    QRegion open(target.intersected(visible));
    for (int i = 0; i < doc.LayerCount() && !open.isEmpty(); ++i) {
        const CutLayer& layer = *doc.Layer(i);
        const Rect r = Drawable(CanvasMapping::ImageToCanvas(layer.PixelRect(), doc.GetZoom()));
        if (layer.GetImage().IsValid() && !r.IsRectEmpty())
            open -= r.toQRect().intersected(visible);
    }
    const bool transparent = doc.GetImage()->Image().hasAlphaChannel();
    for (const QRect& part : open) {
        painter.setClipRect(part);
        if (transparent)
            painter.fillRect(part.intersected(target), m_checkerBrush);
        doc.DrawPicture(painter, target);
    }
    painter.setClipRect(visible);
}

void ImageRenderer::DrawLayers(QPainter& painter, const CKorvelDoc& doc, const QRect& visible) const
{
    const double z = doc.GetZoom();
    const int selected = doc.GetSelectedIndex();
    auto shownAt = [&](int index) { return Drawable(CanvasMapping::ImageToCanvas(ShownRect(*doc.Layer(index)), z)); };
    auto reachOf = [&](int index) { return index == selected ? kSelectedWidth : 0; };
    auto visibleAt = [&](const Rect& r, int reach) {
        return FrameVisible(Rect(r.left - reach, r.top - reach, r.right + reach, r.bottom + reach), visible);
    };
    // First every layer's pixels at their own place and size, what the
    // export will write; the selected layer's last, over those it overlaps.
    auto drawPixels = [&](int index) {
        const CutLayer& layer = *doc.Layer(index);
        const Rect r = shownAt(index);
        if (!visibleAt(r, reachOf(index)) || !layer.GetImage().IsValid() || r.IsRectEmpty())
            return;
        // A transparent layer shows its own transparency, not the pixels under it.
        if (layer.GetImage().Image().hasAlphaChannel())
            painter.fillRect(r.toQRect().intersected(visible), m_checkerBrush);
        layer.Draw(painter, r.toQRect(), nullptr, &m_layerStretches);
    };
    // Then every frame and number over all the pixels, so a layer lying
    // inside another (a detected photo within a larger layer) stays in sight
    // whichever of them is selected.
    auto drawFrame = [&](int index) {
        const Rect r = shownAt(index);
        if (!visibleAt(r, reachOf(index)))
            return;
        DrawHatchedFrame(painter, r);
        if (index == selected)
            DrawSelectedFrame(painter, r);
        DrawLabel(painter, QPoint(r.left, r.top), ExportNumber(index), doc.Layer(index)->Name());
    };
    for (int i = 0; i < doc.LayerCount(); ++i) {
        if (i != selected)
            drawPixels(i);
    }
    if (selected >= 0)
        drawPixels(selected);
    for (int i = 0; i < doc.LayerCount(); ++i) {
        if (i != selected)
            drawFrame(i);
    }

    const Rect& band = doc.GetRubberBand();
    if (BandShown(band) && FrameVisible(band, visible))
        DrawHatchedFrame(painter, band);

    if (selected >= 0)
        drawFrame(selected);
}

void ImageRenderer::DrawSelectedFrame(QPainter& painter, const Rect& rect) const
{
    // Just outside the hatched band, so both show.
    const int in = kHatchWidth, out = kHatchWidth + kSelectedWidth;
    const Rect& r = rect;
    painter.fillRect(Rect(r.left - out, r.top - out, r.right + out, r.top - in).toQRect(), kSelected);
    painter.fillRect(Rect(r.left - out, r.bottom + in, r.right + out, r.bottom + out).toQRect(), kSelected);
    painter.fillRect(Rect(r.left - out, r.top - in, r.left - in, r.bottom + in).toQRect(), kSelected);
    painter.fillRect(Rect(r.right + in, r.top - in, r.right + out, r.bottom + in).toQRect(), kSelected);
}

long long ImageRenderer::ExportNumber(int index)
{
    return static_cast<long long>(SaveSettings().m_nStart) + index;
}

QRect ImageRenderer::DrawNumber(QPainter& painter, const QPoint& at, long long number)
{
    return DrawTag(painter, at, QString::number(number), QColor(0, 0, 0, 170));
}

namespace {

// One font for every tag; its measures are taken once.
const QFont& tagFont()
{
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(11);
        return f;
    }();
    return font;
}

const QFontMetrics& tagMetrics()
{
    static const QFontMetrics metrics(tagFont());
    return metrics;
}

QString labelText(long long number, const QString& name, int maxWidth)
{
    if (name.isEmpty())
        return QString::number(number);
    return tagMetrics().elidedText(QString::number(number) + QLatin1Char(' ') + name, Qt::ElideRight, std::max(maxWidth - 5, 10));
}

} // namespace

QSize ImageRenderer::TagSize(const QString& text)
{
    return QSize(tagMetrics().horizontalAdvance(text) + 5, tagMetrics().height() + 1);
}

QRect ImageRenderer::LabelBox(const QPoint& at, long long number, const QString& name, int maxWidth)
{
    return QRect(at, TagSize(labelText(number, name, maxWidth)));
}

QRect ImageRenderer::DrawLabel(QPainter& painter, const QPoint& at, long long number, const QString& name, int maxWidth)
{
    if (name.isEmpty())
        return DrawNumber(painter, at, number);
    return DrawTag(painter, at, labelText(number, name, maxWidth), QColor(0, 0, 0, 170));
}

QRect ImageRenderer::DrawTag(QPainter& painter, const QPoint& at, const QString& text, const QColor& colour,
    bool fromBottom)
{
    const QFont& font = tagFont();
    const QFontMetrics& metrics = tagMetrics();
    QRect box(at, TagSize(text));
    if (fromBottom)
        box.moveBottom(at.y());
    painter.fillRect(box, colour);
    const QPen pen = painter.pen();
    const QFont before = painter.font();
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(box.left() + 3, box.top() + 1 + metrics.ascent()), text);
    painter.setPen(pen);
    painter.setFont(before);
    return box;
}
