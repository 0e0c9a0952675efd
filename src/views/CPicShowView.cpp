#include "views/CPicShowView.h"

#include "app/CChildFrame.h"
#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "doc/SelectionRule.h"
#include "views/CPicPartView.h"
#include "views/IMainFrame.h"

#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

const QColor kMargin(128, 128, 128);
// Width of the hatched band drawn just outside a frame's rectangle.
constexpr int kHatchWidth = 3;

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

// Canvas rectangles of absurd layers (far past the picture) are held well
// inside int, so widths and the hatch band cannot overflow; the part that
// is cut off lies far beyond any scroll position.
Rect Drawable(const Rect& rect)
{
    auto hold = [](int v) { return std::clamp(v, -(1 << 29), 1 << 29); };
    const Rect r = rect.Normalized();
    return Rect(hold(r.left), hold(r.top), hold(r.right), hold(r.bottom));
}

void DrawHatchedFrame(QPainter& painter, const QBrush& brush, const Rect& rect)
{
    const Rect r = Drawable(rect);
    const int w = kHatchWidth;
    painter.fillRect(Rect(r.left - w, r.top - w, r.right + w, r.top).toQRect(), brush);
    painter.fillRect(Rect(r.left - w, r.bottom, r.right + w, r.bottom + w).toQRect(), brush);
    painter.fillRect(Rect(r.left - w, r.top, r.left, r.bottom).toQRect(), brush);
    painter.fillRect(Rect(r.right, r.top, r.right + w, r.bottom).toQRect(), brush);
}

bool FrameVisible(const Rect& r, const QRect& visible)
{
    const Rect n = Drawable(r);
    return Rect(n.left - kHatchWidth, n.top - kHatchWidth, n.right + kHatchWidth, n.bottom + kHatchWidth)
        .toQRect()
        .intersects(visible);
}

} // namespace

CPicShowView::CPicShowView(CKorvelDoc* doc, QWidget* parent)
    : CKorvelView(doc, parent)
    , m_hatchBrush(MakeHatchBrush())
{
    // Moves without a button still update the status bar.
    viewport()->setMouseTracking(true);
    SetScrollSizes(QSize(100, 100));
}

void CPicShowView::OnInitialUpdate()
{
    CKorvelView::OnInitialUpdate();
    m_bTracking = false;
    SetScrollSizes(QSize(100, 100));
    CKorvelDoc* doc = GetDocument();
    if (!doc || !doc->GetImage()->IsValid())
        return;

    // Size the window to the picture (plus the strip), within the room the
    // main window has below and right of the window's top-left corner.
    CChildFrame* frame = GetParentFrame();
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (frame && area && !frame->isMaximized() && frame->widget()) {
        const unsigned W = static_cast<unsigned>(doc->GetImage()->GetWidth());
        const unsigned H = static_cast<unsigned>(doc->GetImage()->GetHeight());
        const QRect room = area->viewport()->rect();
        const QSize decoration = frame->size() - frame->widget()->size();
        // The room left for the window's client below and right of its
        // top-left corner, a few pixels short of the edges.
        int h = room.height() - frame->y() - decoration.height() - 8;
        int w = room.width() - frame->x() - decoration.width() - 8;
        // Compared unsigned, so a window already past the edge gets the picture's size.
        if (static_cast<unsigned>(h) >= H)
            h = static_cast<int>(std::min<unsigned>(H, INT_MAX / 2));
        if (static_cast<unsigned>(w) >= W + 130u)
            w = static_cast<int>(std::min<unsigned>(W + 130u, INT_MAX / 2));
        frame->resize(w + decoration.width() + 4, h + decoration.height() + 4);
    }
    RecalcCanvas();
    ResizeParentToFit(true);
}

void CPicShowView::RecalcCanvas()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || !doc->GetImage()->IsValid())
        return;
    SetScrollSizes(
        CanvasMapping::CanvasSize(doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight(), doc->m_dZoom));
}

void CPicShowView::SyncScrollSizes()
{
    RecalcCanvas();
}

void CPicShowView::ResizeParentToFit(bool shrinkOnly)
{
    CChildFrame* frame = GetParentFrame();
    if (!frame || frame->isMaximized() || frame->isMinimized())
        return;
    // The pane's size as if it had no scroll bars, against the canvas.
    const QSize pane = contentsRect().size();
    const QSize total = GetTotalSize();
    QSize size = frame->size() + (total - pane);
    if (shrinkOnly)
        size = size.boundedTo(frame->size());
    if (size != frame->size())
        frame->resize(size);
}

void CPicShowView::OnShowZoomIn()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->m_dZoom
        = CanvasMapping::ZoomIn(doc->m_dZoom, doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight());
    RecalcCanvas();
    viewport()->update();
}

void CPicShowView::OnShowZoomOut()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->m_dZoom = CanvasMapping::ZoomOut(doc->m_dZoom);
    RecalcCanvas();
    viewport()->update();
}

void CPicShowView::OnShowFitCanvas()
{
    CKorvelDoc* doc = GetDocument();
    const int clientWidth = viewport()->width();
    if (!doc || doc->GetImage()->GetWidth() <= 0 || doc->GetImage()->GetHeight() <= 0)
        return;
    // A pane with no width has nothing to fit to; a zero factor would
    // leave no canvas and no way back to image pixels.
    if (clientWidth <= 0)
        return;
    doc->m_dZoom
        = CanvasMapping::FitToWidth(clientWidth, doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight());
    RecalcCanvas();
    ResizeParentToFit(true);
    viewport()->update();
}

void CPicShowView::OnShowActualPixels()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || doc->GetImage()->GetWidth() <= 0 || doc->GetImage()->GetHeight() <= 0)
        return;
    doc->m_dZoom = 1.0;
    RecalcCanvas();
    viewport()->update();
}

void CPicShowView::OnDraw(QPainter& painter)
{
    const QRect client = viewport()->rect();
    CKorvelDoc* doc = GetDocument();
    if (!doc || !doc->GetImage()->IsValid()) {
        // Nothing to show; keep the pane tidy rather than leave stale pixels.
        painter.fillRect(client, kMargin);
        return;
    }
    // Another window on the same document may have changed the zoom.
    const Picture& picture = *doc->GetImage();
    if (GetTotalSize() != CanvasMapping::CanvasSize(picture.GetWidth(), picture.GetHeight(), doc->m_dZoom))
        ScheduleScrollSync();
    const QPoint scroll = GetScrollPosition();
    const QRect visible = client.translated(scroll);
    painter.translate(-scroll);
    painter.setClipRect(visible);
    DrawImage(doc, painter, visible);
    DrawLayers(doc, painter, visible);
}

bool CPicShowView::DrawImage(CKorvelDoc* doc, QPainter& painter, const QRect& visible)
{
    const Picture& picture = *doc->GetImage();
    if (!picture.IsValid())
        return false;
    painter.fillRect(visible, kMargin);
    const QSize canvas = CanvasMapping::CanvasSize(picture.GetWidth(), picture.GetHeight(), doc->m_dZoom);
    const QRect target(QPoint(0, 0), canvas);
    if (canvas.isEmpty() || !target.intersects(visible))
        return true;
    // Layers with pixels cover their rectangles entirely, so the picture is
    // stretched only into what they leave open: the result is the same
    // (every pixel is mapped on its own), the work is not done twice.
    QRegion open(target.intersected(visible));
    for (int i = 0; i < doc->LayerCount() && !open.isEmpty(); ++i) {
        const CutLayer& layer = *doc->Layer(i);
        const Rect r = Drawable(CanvasMapping::ImageToCanvas(layer.cutRect, doc->m_dZoom));
        if (layer.cutImage.IsValid() && !r.IsRectEmpty())
            open -= r.toQRect().intersected(visible);
    }
    for (const QRect& part : open) {
        painter.setClipRect(part);
        picture.Draw(painter, target);
    }
    painter.setClipRect(visible);
    return true;
}

bool CPicShowView::DrawLayers(CKorvelDoc* doc, QPainter& painter, const QRect& visible)
{
    const double z = doc->m_dZoom;
    auto drawLayer = [&](const CutLayer& layer) {
        const Rect r = Drawable(CanvasMapping::ImageToCanvas(layer.cutRect, z));
        if (!FrameVisible(r, visible))
            return;
        if (layer.cutImage.IsValid() && !r.IsRectEmpty())
            layer.cutImage.Draw(painter, r.toQRect());
        DrawHatchedFrame(painter, m_hatchBrush, r);
    };
    // The selected layer is painted last anyway, over its own earlier
    // image and frame, so the first pass may leave it out.
    const CutLayer* selected = doc->GetSelectedLayer();
    for (int i = 0; i < doc->LayerCount(); ++i) {
        if (doc->Layer(i) != selected)
            drawLayer(*doc->Layer(i));
    }

    const Rect band = Drawable(doc->m_rcSelect);
    if (!band.IsRectEmpty() && band.Width() > 2 && FrameVisible(band, visible))
        DrawHatchedFrame(painter, m_hatchBrush, band);

    if (selected)
        drawLayer(*selected);
    return true;
}

QPoint CPicShowView::ToCanvas(const QPoint& client) const
{
    return client + GetScrollPosition();
}

void CPicShowView::SetStatusForPointer(const QPoint& canvas)
{
    IMainFrame* mainFrame = GetMainFrame();
    CKorvelDoc* doc = GetDocument();
    if (!mainFrame || !doc)
        return;
    mainFrame->SetStatusText(
        SelectionRule::StatusText(canvas.x(), canvas.y(), doc->m_rcSelect, doc->m_dZoom));
}

void CPicShowView::mousePressEvent(QMouseEvent* e)
{
    CKorvelView::mousePressEvent(e);
    CKorvelDoc* doc = GetDocument();
    if (e->button() != Qt::LeftButton || !doc)
        return;
    const QPoint p = ToCanvas(e->position().toPoint());
    const Picture& picture = *doc->GetImage();
    if (!SelectionRule::AcceptsPress(p.x(), p.y(), picture.GetWidth(), picture.GetHeight(), doc->m_dZoom))
        return;
    m_bTracking = true;
    doc->m_rcSelect = Rect(p.x(), p.y(), p.x(), p.y());
    IMainFrame* mainFrame = GetMainFrame();
    if (!mainFrame)
        return;
    if (mainFrame->GetSelStyle() == SelectionRule::SEL_FIXED_SIZE) {
        SelectionRule::ApplySize(
            doc->m_rcSelect, p.x(), p.y(), mainFrame->GetSelWidth(), mainFrame->GetSelHeight(), doc->m_dZoom);
        viewport()->update();
    }
}

void CPicShowView::mouseMoveEvent(QMouseEvent* e)
{
    CKorvelView::mouseMoveEvent(e);
    CKorvelDoc* doc = GetDocument();
    // The pane answers only the pointer over itself, also during a drag
    // (Qt would otherwise keep sending moves from anywhere on the screen).
    if (!doc || !viewport()->rect().contains(e->position().toPoint()))
        return;
    const QPoint p = ToCanvas(e->position().toPoint());
    if (!m_bTracking) {
        doc->m_rcSelect = Rect(0, 0, 0, 0);
    } else {
        IMainFrame* mainFrame = GetMainFrame();
        if (!mainFrame)
            return;
        SelectionRule::Follow(doc->m_rcSelect, mainFrame->GetSelStyle(), p.x(), p.y(),
            mainFrame->GetSelWidth(), mainFrame->GetSelHeight(), doc->m_dZoom);
        viewport()->update();
    }
    SetStatusForPointer(p);
}

void CPicShowView::mouseReleaseEvent(QMouseEvent* e)
{
    CKorvelView::mouseReleaseEvent(e);
    CKorvelDoc* doc = GetDocument();
    // A release away from the pane is not seen: the selection goes on until
    // the next release over it.
    if (e->button() != Qt::LeftButton || !doc || !viewport()->rect().contains(e->position().toPoint()))
        return;
    if (!m_bTracking)
        return;
    const double z = doc->m_dZoom;
    if (doc->m_rcSelect.right == doc->m_rcSelect.left || z <= 0) {
        m_bTracking = false;
        return;
    }
    IMainFrame* mainFrame = GetMainFrame();
    if (!mainFrame)
        return;
    const Picture& picture = *doc->GetImage();
    const QPoint raw = ToCanvas(e->position().toPoint());
    const QPoint p
        = SelectionRule::ClampRelease(raw.x(), raw.y(), picture.GetWidth(), picture.GetHeight(), z);
    SelectionRule::Follow(doc->m_rcSelect, mainFrame->GetSelStyle(), p.x(), p.y(), mainFrame->GetSelWidth(),
        mainFrame->GetSelHeight(), z);
    if (const std::optional<Rect> layer = SelectionRule::LayerRect(doc->m_rcSelect, z)) {
        doc->AddLayer(*layer);
        doc->m_rcSelect = Rect(0, 0, 0, 0);
        if (CPicPartView* part = PartView())
            part->UpdateLayerStrip();
    }
    viewport()->update();
    m_bTracking = false;
}
