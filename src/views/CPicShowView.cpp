#include "views/CPicShowView.h"

#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "views/RubberBandTool.h"

#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>

CPicShowView::CPicShowView(CKorvelDoc* doc, IMainFrame* mainFrame, QWidget* parent)
    : CKorvelView(doc, parent)
    , m_pMainFrame(mainFrame)
{
    // Moves without a button still update the status bar.
    viewport()->setMouseTracking(true);
    SetScrollSizes(QSize(100, 100));
    if (doc) {
        SetTool(std::make_unique<RubberBandTool>(doc, mainFrame));
        connect(doc, &CKorvelDoc::pictureChanged, this, &CPicShowView::OnPictureOrZoomChanged);
        connect(doc, &CKorvelDoc::zoomChanged, this, &CPicShowView::OnPictureOrZoomChanged);
        connect(doc, &CKorvelDoc::rubberBandChanged, this, &CPicShowView::OnRubberBandChanged);
        for (auto signal : { &CKorvelDoc::layersChanged, &CKorvelDoc::selectionChanged, &CKorvelDoc::previewChanged,
                 &CKorvelDoc::firstLookGrown })
            connect(doc, signal, viewport(), qOverload<>(&QWidget::update));
    }
}

CPicShowView::~CPicShowView() = default;

void CPicShowView::SetTool(std::unique_ptr<ViewTool> tool)
{
    m_tool = std::move(tool);
    if (m_tool)
        m_tool->SetRepaint([this] { viewport()->update(); });
    viewport()->update();
}

bool CPicShowView::IsTracking() const
{
    return m_tool && m_tool->IsTracking();
}

QMdiSubWindow* CPicShowView::ParentWindow() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<QMdiSubWindow*>(w))
            return window;
    }
    return nullptr;
}

void CPicShowView::OnInitialUpdate()
{
    CKorvelView::OnInitialUpdate();
    SetScrollSizes(QSize(100, 100));
    CKorvelDoc* doc = GetDocument();
    if (!doc || !doc->GetImage()->IsValid())
        return;

    // Size the window to the picture (plus the strip), within the room the
    // main window has below and right of the window's top-left corner.
    QMdiSubWindow* frame = ParentWindow();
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
        CanvasMapping::CanvasSize(doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight(), doc->GetZoom()));
}

void CPicShowView::OnPictureOrZoomChanged()
{
    RecalcCanvas();
    viewport()->update();
}

void CPicShowView::OnRubberBandChanged(const Rect& before, const Rect& after)
{
    if (ImageRenderer::BandShown(before) || ImageRenderer::BandShown(after))
        viewport()->update();
}

void CPicShowView::ResizeParentToFit(bool shrinkOnly)
{
    QMdiSubWindow* frame = ParentWindow();
    if (!frame || frame->isMaximized() || frame->isMinimized())
        return;
    // The smallest pane that shows the canvas with the bars it still needs
    // at that size, against the pane's room without bars.
    const QSize pane = PaneWithoutBars();
    const QSize total = GetTotalSize();
    const QSize bars = BarExtents();
    QSize target = shrinkOnly ? total.boundedTo(pane) : total;
    for (int i = 0; i < 3; ++i) {
        const Bars need = NeededBars(target, total, bars);
        QSize next = total + QSize(need.vertical ? bars.width() : 0, need.horizontal ? bars.height() : 0);
        if (shrinkOnly)
            next = next.boundedTo(pane);
        if (next == target)
            break;
        target = next;
    }
    const QSize size = frame->size() + (target - pane);
    if (size != frame->size())
        frame->resize(size);
}

void CPicShowView::OnShowZoomIn()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->SetZoom(
        CanvasMapping::ZoomIn(doc->GetZoom(), doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight()));
}

void CPicShowView::OnShowZoomOut()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->SetZoom(CanvasMapping::ZoomOut(doc->GetZoom()));
}

void CPicShowView::OnShowFitCanvas()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || doc->GetImage()->GetWidth() <= 0 || doc->GetImage()->GetHeight() <= 0)
        return;
    const int W = doc->GetImage()->GetWidth(), H = doc->GetImage()->GetHeight();
    // The pane's width without bars; when the fitted picture is taller than
    // the pane, the width that the vertical bar it then needs leaves, so
    // nothing scrolls sideways.
    const QSize pane = PaneWithoutBars();
    double z = pane.width() > 0 ? CanvasMapping::FitToWidth(pane.width(), W, H) : 0.0;
    if (z > 0 && CanvasMapping::CanvasSize(W, H, z).height() > pane.height()) {
        const int narrower = pane.width() - BarExtents().width();
        z = narrower > 0 ? CanvasMapping::FitToWidth(narrower, W, H) : 0.0;
    }
    // A pane with no width has nothing to fit to; a zero factor would
    // leave no canvas and no way back to image pixels.
    if (!(z > 0))
        return;
    doc->SetZoom(z);
    ResizeParentToFit(true);
}

void CPicShowView::OnShowActualPixels()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || doc->GetImage()->GetWidth() <= 0 || doc->GetImage()->GetHeight() <= 0)
        return;
    doc->SetZoom(1.0);
}

void CPicShowView::OnDraw(QPainter& painter)
{
    const QRect client = viewport()->rect();
    CKorvelDoc* doc = GetDocument();
    if (!doc) {
        painter.fillRect(client, ImageRenderer::kMargin);
        return;
    }
    const QPoint scroll = GetScrollPosition();
    const QRect visible = client.translated(scroll);
    painter.translate(-scroll);
    painter.setClipRect(visible);
    m_renderer.Paint(painter, *doc, visible);
    if (m_tool)
        m_tool->Paint(painter, visible);
}

QPoint CPicShowView::ToCanvas(const QPoint& client) const
{
    return client + GetScrollPosition();
}

void CPicShowView::mousePressEvent(QMouseEvent* e)
{
    CKorvelView::mousePressEvent(e);
    if (e->button() != Qt::LeftButton || !m_tool)
        return;
    const QPoint p = e->position().toPoint();
    m_tool->Press({ ToCanvas(p), viewport()->rect().contains(p), e->modifiers() });
}

void CPicShowView::mouseMoveEvent(QMouseEvent* e)
{
    CKorvelView::mouseMoveEvent(e);
    if (!m_tool)
        return;
    const QPoint p = e->position().toPoint();
    m_tool->Move({ ToCanvas(p), viewport()->rect().contains(p), e->modifiers() });
}

void CPicShowView::mouseReleaseEvent(QMouseEvent* e)
{
    CKorvelView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !m_tool)
        return;
    const QPoint p = e->position().toPoint();
    m_tool->Release({ ToCanvas(p), viewport()->rect().contains(p), e->modifiers() });
}

void CPicShowView::keyPressEvent(QKeyEvent* e)
{
    if (m_tool && m_tool->KeyPress(e))
        return;
    CKorvelView::keyPressEvent(e);
}
