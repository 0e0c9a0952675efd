#include "views/CKorvelView.h"

#include "adjust/AdjustCommands.h"
#include "app/CChildFrame.h"
#include "doc/CKorvelDoc.h"
#include "views/CPicPartView.h"
#include "views/CPicShowView.h"
#include "views/RefreshViewsEvent.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

CKorvelView::CKorvelView(CKorvelDoc* doc, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_pDoc(doc)
{
    // Every paint covers the whole viewport, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    UpdateScrollBars();
}

CKorvelView::~CKorvelView() = default;

CChildFrame* CKorvelView::GetParentFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<CChildFrame*>(w))
            return frame;
    }
    return nullptr;
}

IMainFrame* CKorvelView::GetMainFrame() const
{
    CChildFrame* frame = GetParentFrame();
    return frame ? frame->GetMainFrame() : nullptr;
}

CPicPartView* CKorvelView::PartView() const
{
    CChildFrame* frame = GetParentFrame();
    return frame ? frame->GetPartView() : nullptr;
}

CPicShowView* CKorvelView::ShowView() const
{
    CChildFrame* frame = GetParentFrame();
    return frame ? frame->GetShowView() : nullptr;
}

void CKorvelView::OnInitialUpdate() { }

void CKorvelView::SetScrollSizes(const QSize& total)
{
    m_totalSize = QSize(std::max(0, total.width()), std::max(0, total.height()));
    UpdateScrollBars();
}

QPoint CKorvelView::GetScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CKorvelView::ScrollToPosition(const QPoint& pos)
{
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

void CKorvelView::UpdateScrollBars()
{
    const QSize page = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, std::max(0, m_totalSize.width() - page.width()));
    v->setRange(0, std::max(0, m_totalSize.height() - page.height()));
    h->setPageStep(std::max(1, page.width()));
    v->setPageStep(std::max(1, page.height()));
    // A line is a hundredth of the content, as a scroll view's default, but
    // never more than a few dozen pixels so the wheel stays usable.
    h->setSingleStep(std::clamp(m_totalSize.width() / 100, 1, 40));
    v->setSingleStep(std::clamp(m_totalSize.height() / 100, 1, 40));
}

void CKorvelView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void CKorvelView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void CKorvelView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    OnDraw(painter);
}

void CKorvelView::OnDraw(QPainter&) { }

void CKorvelView::ScheduleScrollSync()
{
    if (m_bSyncPending)
        return;
    m_bSyncPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bSyncPending = false;
            SyncScrollSizes();
            viewport()->update();
        },
        Qt::QueuedConnection);
}

bool CKorvelView::event(QEvent* e)
{
    if (e->type() == RefreshViewsEvent::kType) {
        OnRefreshViews(static_cast<RefreshViewsEvent*>(e)->WParam());
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void CKorvelView::OnRefreshViews(int wParam)
{
    if (wParam == 1) {
        if (CPicPartView* part = PartView())
            part->viewport()->update();
    }
    if (CPicShowView* show = ShowView())
        show->viewport()->update();
}

void CKorvelView::RefreshAfterLayerChange()
{
    if (CPicPartView* part = PartView())
        part->UpdateLayerStrip();
    if (CPicShowView* show = ShowView())
        show->viewport()->update();
}

void CKorvelView::OnUndoDeleteLast()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || doc->LayerCount() == 0)
        return;
    doc->DeleteLayer(doc->LayerCount() - 1);
    RefreshAfterLayerChange();
}

void CKorvelView::OnUndoDeleteSelected()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || !doc->GetSelectedLayer())
        return;
    const int index = doc->GetSelectedIndex();
    if (index >= 0)
        doc->DeleteLayer(index);
    else
        doc->SelectLayer(-1);
    RefreshAfterLayerChange();
}

void CKorvelView::OnUndoClearAll()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc || doc->LayerCount() == 0)
        return;
    doc->ClearLayers();
    RefreshAfterLayerChange();
}

void CKorvelView::OnShowZoomIn()
{
    if (!GetDocument())
        return;
    if (CPicShowView* show = ShowView())
        show->OnShowZoomIn();
}

void CKorvelView::OnShowZoomOut()
{
    if (!GetDocument())
        return;
    if (CPicShowView* show = ShowView())
        show->OnShowZoomOut();
}

void CKorvelView::OnShowFitCanvas()
{
    if (!GetDocument())
        return;
    if (CPicShowView* show = ShowView())
        show->OnShowFitCanvas();
}

void CKorvelView::OnShowActualPixels()
{
    CKorvelDoc* doc = GetDocument();
    if (!doc)
        return;
    CPicShowView* show = ShowView();
    if (!show)
        return;
    if (doc->GetImage()->GetWidth() > 0 && doc->GetImage()->GetHeight() > 0)
        show->OnShowActualPixels();
}

void CKorvelView::OnLayerBrightContrast()
{
    AdjustCommands::OnLayerBrightContrast(this);
}

void CKorvelView::OnImageBrightContrast()
{
    AdjustCommands::OnImageBrightContrast(this);
}

void CKorvelView::OnLayerRotate()
{
    AdjustCommands::OnLayerRotate(this);
}

void CKorvelView::OnImageRotate()
{
    AdjustCommands::OnImageRotate(this);
}
