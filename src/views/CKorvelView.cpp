#include "views/CKorvelView.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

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

CKorvelView::Bars CKorvelView::NeededBars(const QSize& pane, const QSize& total, const QSize& bars)
{
    Bars need;
    need.horizontal = total.width() > pane.width();
    need.vertical = total.height() > pane.height();
    // Each bar takes room from the other direction.
    if (need.horizontal && !need.vertical)
        need.vertical = total.height() > pane.height() - bars.height();
    if (need.vertical && !need.horizontal)
        need.horizontal = total.width() > pane.width() - bars.width();
    return need;
}

QSize CKorvelView::PaneWithoutBars() const
{
    // The frame is the only thing around the viewport but the bars.
    return contentsRect().size();
}

QSize CKorvelView::BarExtents() const
{
    int spacing = 0;
    if (frameStyle() != QFrame::NoFrame && style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
        spacing = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this);
    return QSize(verticalScrollBar()->sizeHint().width() + spacing,
        horizontalScrollBar()->sizeHint().height() + spacing);
}

void CKorvelView::UpdateScrollBars()
{
    // The bars are switched on and off here rather than by Qt's as-needed
    // rule, which measures each against a viewport the other may already
    // have narrowed, so both could keep each other alive.
    const Bars need = NeededBars(PaneWithoutBars(), m_totalSize, BarExtents());
    const Qt::ScrollBarPolicy hPolicy = need.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy vPolicy = need.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != hPolicy)
        setHorizontalScrollBarPolicy(hPolicy);
    if (verticalScrollBarPolicy() != vPolicy)
        setVerticalScrollBarPolicy(vPolicy);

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
