/*
 * Holds the first pane at a set width by working out the pane sizes again after a resize, a new
 * child or a changed width, while its handles swallow the mouse events a drag needs.
 */
#include "views/CSplitter_Wnd.h"

#include <QChildEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

// A bar that takes the mouse but moves nothing.
class FixedSplitterHandle : public QSplitterHandle {
public:
    FixedSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
        : QSplitterHandle(orientation, parent)
    {
        setCursor(Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
};

} // namespace

CSplitter_Wnd::CSplitter_Wnd(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}

void CSplitter_Wnd::SetFirstPaneWidth(int width)
{
    m_nFirstWidth = width;
    KeepFirstPaneWidth();
}

void CSplitter_Wnd::KeepFirstPaneWidth()
{
    if (count() < 2)
        return;
    // At 800 wide, with a first pane of 120 and a handle of 5, the second gets 675; too narrow a
    // splitter gives 0, not a negative size.
    const int rest = std::max(0, width() - m_nFirstWidth - handleWidth());
    QList<int> sizes { m_nFirstWidth, rest };
    for (int i = 2; i < count(); ++i)
        sizes << 0;
    if (this->sizes() != sizes)
        setSizes(sizes);
}

void CSplitter_Wnd::resizeEvent(QResizeEvent* e)
{
    QSplitter::resizeEvent(e);
    KeepFirstPaneWidth();
}

void CSplitter_Wnd::childEvent(QChildEvent* e)
{
    // The base class enters a new widget in its pane list first, so count() includes it below.
    QSplitter::childEvent(e);
    if (e->polished() || e->added())
        KeepFirstPaneWidth();
}

QSplitterHandle* CSplitter_Wnd::createHandle()
{
    return new FixedSplitterHandle(orientation(), this);
}
