#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>

class CKorvelDoc;
class QPainter;

// The scroll view both panes of a document window derive from: the
// document it shows, the scroll sizes in the pane's logical pixels (canvas
// pixels for the image view, strip pixels for the layer view) and painting
// through OnDraw. Panes listen to their document's signals; they never
// reach for each other.
class CKorvelView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CKorvelView(CKorvelDoc* doc, QWidget* parent = nullptr);
    ~CKorvelView() override;

    CKorvelDoc* GetDocument() const { return m_pDoc; }

    // Called once the document is loaded; the base has nothing to set up.
    virtual void OnInitialUpdate();

    // Logical size of the scrolled content; the scroll bars follow it.
    void SetScrollSizes(const QSize& total);
    QSize GetTotalSize() const { return m_totalSize; }
    // Which scroll bars a pane needs to show total: a bar only when the
    // content does not fit the pane as it would be without that bar. pane is
    // the room without any bar; bars is (vertical bar's width, horizontal
    // bar's height).
    struct Bars {
        bool horizontal = false;
        bool vertical = false;
    };
    static Bars NeededBars(const QSize& pane, const QSize& total, const QSize& bars);
    // The room of this pane without bars, and the room each bar takes.
    QSize PaneWithoutBars() const;
    QSize BarExtents() const;

    // Current scroll position (top-left logical pixel shown at client 0,0).
    QPoint GetScrollPosition() const;
    void ScrollToPosition(const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

    // Paints the pane; the painter is on the viewport, in client pixels.
    virtual void OnDraw(QPainter& painter);

private:
    void UpdateScrollBars();

    CKorvelDoc* m_pDoc;
    QSize m_totalSize { 100, 100 };
};
