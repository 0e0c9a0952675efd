#include "views/CPicShowView.h"

#include "doc/CKorvelDoc.h"
#include "doc/CanvasMapping.h"
#include "views/IMainFrame.h"
#include "views/LayerEditTool.h"
#include "views/LayerNameEditor.h"
#include "views/LayerSnap.h"
#include "views/RubberBandTool.h"

#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>

CPicShowView::CPicShowView(CKorvelDoc* doc, IMainFrame* mainFrame, QWidget* parent)
    : CKorvelView(doc, parent)
    , m_pMainFrame(mainFrame)
{
    // Moves without a button still update the status bar.
    viewport()->setMouseTracking(true);
    SetScrollSizes(QSize(100, 100));
    if (doc) {
        SetTool(std::make_unique<RubberBandTool>(doc, mainFrame));
        m_editTool = std::make_unique<LayerEditTool>(doc, mainFrame);
        m_editTool->SetRepaint([this] { viewport()->update(); });
        connect(doc, &CKorvelDoc::pictureChanged, this, &CPicShowView::OnPictureOrZoomChanged);
        connect(doc, &CKorvelDoc::zoomChanged, this, &CPicShowView::OnPictureOrZoomChanged);
        connect(doc, &CKorvelDoc::rubberBandChanged, this, &CPicShowView::OnRubberBandChanged);
        connect(doc, &CKorvelDoc::layersChanged, this, [this] { m_editTool->Cancel(); });
        for (auto signal : { &CKorvelDoc::layersChanged, &CKorvelDoc::selectionChanged, &CKorvelDoc::previewChanged,
                 &CKorvelDoc::firstLookGrown })
            connect(doc, signal, viewport(), qOverload<>(&QWidget::update));
    }
}

CPicShowView::~CPicShowView() = default;

void CPicShowView::SetTool(std::unique_ptr<ViewTool> tool)
{
    m_active = nullptr;
    m_tool = std::move(tool);
    if (m_tool)
        m_tool->SetRepaint([this] { viewport()->update(); });
    viewport()->update();
}

bool CPicShowView::IsTracking() const
{
    return (m_tool && m_tool->IsTracking()) || (m_editTool && m_editTool->IsTracking());
}

bool CPicShowView::EditMode() const
{
    return m_pMainFrame && m_pMainFrame->GetEditMode() && m_editTool;
}

void CPicShowView::OnEditModeChanged()
{
    UpdateCursor(ToCanvas(viewport()->mapFromGlobal(QCursor::pos())));
    viewport()->update();
}

bool CPicShowView::EditsAt(const QPoint& canvas) const
{
    if (!m_editTool)
        return false;
    const LayerEditTool::Part part = m_editTool->PartAt(canvas);
    return EditMode() ? part != LayerEditTool::Nothing : LayerEditTool::OnSelectedFrame(part);
}

void CPicShowView::UpdateCursor(const QPoint& canvas)
{
    const bool edits = EditsAt(canvas);
    if (edits)
        viewport()->setCursor(m_editTool->CursorAt(canvas));
    else
        viewport()->unsetCursor();
    // Outside the edit mode the handles show while the pointer is where a
    // press would take hold of them.
    const bool hover = edits && !EditMode();
    if (hover != m_bHoverFrame) {
        m_bHoverFrame = hover;
        viewport()->update();
    }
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
    if (!frame || !area || frame->isMaximized()) {
        ResizeParentToFit(true);
        return;
    }
    // The pane then just holds the canvas and the bars it needs: a picture
    // taller than the room gets the vertical bar's width besides its own
    // (and a wide one the horizontal bar's height), as far as the room
    // goes, rather than a second bar that scrolls by that much.
    const QRect room = area->viewport()->rect();
    const QSize most(room.width() - frame->x() - 4, room.height() - frame->y() - 4);
    ResizeParentWithin(PaneWithoutBars() + (most - frame->size()).expandedTo(QSize(0, 0)));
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
    const int any = INT_MAX / 4;
    ResizeParentWithin(shrinkOnly ? PaneWithoutBars() : QSize(any, any));
}

void CPicShowView::ResizeParentWithin(const QSize& limit)
{
    QMdiSubWindow* frame = ParentWindow();
    if (!frame || frame->isMaximized() || frame->isMinimized())
        return;
    // The smallest pane that shows the canvas with the bars it still needs
    // at that size, against the pane's room without bars.
    const QSize pane = PaneWithoutBars();
    const QSize total = GetTotalSize();
    const QSize bars = BarExtents();
    QSize target = total.boundedTo(limit);
    for (int i = 0; i < 3; ++i) {
        const Bars need = NeededBars(target, total, bars);
        const QSize next = (total + QSize(need.vertical ? bars.width() : 0, need.horizontal ? bars.height() : 0))
                               .boundedTo(limit);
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

void CPicShowView::OnShowFitWindow()
{
    FitToWindow(true);
}

void CPicShowView::FitToWindow(bool enlarge)
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || doc->GetImage()->GetWidth() <= 0 || doc->GetImage()->GetHeight() <= 0)
        return;
    const int W = doc->GetImage()->GetWidth(), H = doc->GetImage()->GetHeight();
    // Whole both ways, so no bar takes room from the pane.
    const QSize pane = PaneWithoutBars();
    if (pane.isEmpty())
        return;
    double z = std::min(double(pane.width()) / W, double(pane.height()) / H);
    if (!enlarge)
        z = std::min(z, 1.0);
    if (!(z > 0))
        return;
    doc->SetZoom(z);
    ScrollToPosition(QPoint(0, 0));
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
    // The selected layer's handles: in the edit mode, during an edit, and
    // while the pointer is on them or the frame.
    if (m_editTool && (EditMode() || m_editTool->IsTracking() || m_bHoverFrame))
        m_editTool->Paint(painter, visible);
}

QPoint CPicShowView::ToCanvas(const QPoint& client) const
{
    return client + GetScrollPosition();
}

void CPicShowView::mousePressEvent(QMouseEvent* e)
{
    CKorvelView::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    const ViewTool::Event event { ToCanvas(p), viewport()->rect().contains(p), e->modifiers() };
    // In the edit mode a press on a layer edits it; without the mode only a
    // press on the selected layer's frame or handles does. Anywhere else it
    // draws a new layer, also inside the selected one.
    if (EditsAt(event.canvas))
        m_active = m_editTool.get();
    else
        m_active = m_tool.get();
    if (m_active)
        m_active->Press(event);
}

void CPicShowView::mouseMoveEvent(QMouseEvent* e)
{
    CKorvelView::mouseMoveEvent(e);
    const QPoint p = e->position().toPoint();
    const ViewTool::Event event { ToCanvas(p), viewport()->rect().contains(p), e->modifiers() };
    if (m_active == m_editTool.get() && m_editTool->IsTracking()) {
        m_editTool->Move(event);
        return;
    }
    if (m_tool)
        m_tool->Move(event);
    if (!IsTracking())
        UpdateCursor(event.canvas);
}

void CPicShowView::mouseReleaseEvent(QMouseEvent* e)
{
    CKorvelView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    const ViewTool::Event event { ToCanvas(p), viewport()->rect().contains(p), e->modifiers() };
    ViewTool* tool = m_active ? m_active : m_tool.get();
    m_active = nullptr;
    if (tool)
        tool->Release(event);
    UpdateCursor(event.canvas);
}

void CPicShowView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // In the edit mode a double click on a layer renames it; otherwise it
    // is a press like any other.
    int layer = -1;
    if (e->button() == Qt::LeftButton && EditMode() && !IsTracking()
        && m_editTool->PartAt(ToCanvas(e->position().toPoint()), &layer) != LayerEditTool::Nothing && layer >= 0) {
        RenameLayer(layer);
        e->accept();
        return;
    }
    CKorvelView::mouseDoubleClickEvent(e);
}

void CPicShowView::RenameLayer(int index)
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || index < 0 || index >= doc->LayerCount())
        return;
    const CutLayer& layer = *doc->Layer(index);
    const Rect shown = CanvasMapping::ImageToCanvas(ImageRenderer::ShownRect(layer), doc->GetZoom());
    const QPoint at = QPoint(shown.left, shown.top) - GetScrollPosition();
    // Over the layer's label, kept inside the pane.
    const QRect label = ImageRenderer::LabelBox(at, ImageRenderer::ExportNumber(index), layer.Name());
    QRect box(label.topLeft(), QSize(std::max(label.width(), 180), label.height() + 4));
    box.moveLeft(std::clamp(box.left(), 0, std::max(0, viewport()->width() - box.width())));
    box.moveTop(std::clamp(box.top(), 0, std::max(0, viewport()->height() - box.height())));
    LayerNameEditor::Open(viewport(), box, doc, index);
}

void CPicShowView::keyPressEvent(QKeyEvent* e)
{
    if (m_tool && m_tool->KeyPress(e))
        return;
    CKorvelDoc* doc = GetDocument();
    if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier && doc && doc->GetSelectedIndex() >= 0 && !IsTracking()) {
        RenameLayer(doc->GetSelectedIndex());
        e->accept();
        return;
    }
    // Arrow keys nudge the selected layer by one picture pixel, ten with
    // Shift (blocks, with "对齐 JPEG 块").
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (doc && doc->GetSelectedIndex() >= 0 && !IsTracking() && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        const int step = mods == Qt::ShiftModifier ? 10 : 1;
        QPoint d;
        switch (e->key()) {
        case Qt::Key_Left:
            d = QPoint(-step, 0);
            break;
        case Qt::Key_Right:
            d = QPoint(step, 0);
            break;
        case Qt::Key_Up:
            d = QPoint(0, -step);
            break;
        case Qt::Key_Down:
            d = QPoint(0, step);
            break;
        default:
            break;
        }
        if (!d.isNull() && m_pMainFrame && m_pMainFrame->GetSnapToBlocks()) {
            // On the block grid a step is a block, to the next block start.
            const LayerSnap grid(*doc, -1, doc->GetZoom(), false, true);
            const Rect shown = ImageRenderer::ShownRect(*doc->GetSelectedLayer());
            d = QPoint(grid.NudgeX(shown.left, d.x()), grid.NudgeY(shown.top, d.y()));
        }
        if (!d.isNull()) {
            doc->MoveLayer(doc->GetSelectedIndex(), d.x(), d.y());
            e->accept();
            return;
        }
    }
    CKorvelView::keyPressEvent(e);
}

void CPicShowView::wheelEvent(QWheelEvent* e)
{
    CKorvelDoc* doc = GetDocument();
    if (!(e->modifiers() & Qt::ControlModifier) || !doc || !doc->GetImage()->IsValid()) {
        CKorvelView::wheelEvent(e);
        return;
    }
    e->accept();
    // One zoom step per notch; finer wheels add up to a notch first.
    m_wheelAngle += e->angleDelta().y();
    const int steps = m_wheelAngle / 120;
    m_wheelAngle -= steps * 120;
    if (steps == 0)
        return;
    const int W = doc->GetImage()->GetWidth(), H = doc->GetImage()->GetHeight();
    double z = doc->GetZoom();
    for (int i = 0; i < std::abs(steps); ++i)
        z = steps > 0 ? CanvasMapping::ZoomIn(z, W, H) : CanvasMapping::ZoomOut(z);
    ZoomAbout(z, e->position().toPoint());
}

void CPicShowView::ZoomAbout(double zoom, const QPoint& client)
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || !(zoom > 0) || !(doc->GetZoom() > 0))
        return;
    const QPoint canvas = ToCanvas(client);
    const double x = canvas.x() / doc->GetZoom();
    const double y = canvas.y() / doc->GetZoom();
    doc->SetZoom(zoom);
    ScrollToPosition(QPoint(CanvasMapping::Trunc(x * zoom) - client.x(), CanvasMapping::Trunc(y * zoom) - client.y()));
}
