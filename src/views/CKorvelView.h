#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>

class CKorvelDoc;
class CChildFrame;
class CPicPartView;
class CPicShowView;
class IMainFrame;
class QPainter;

// The scroll view both panes of a document window derive from. It carries
// the commands the panes share, so each of them works whichever pane has
// the focus: the three delete commands, the four zoom commands (forwarded
// to the image view of the same window) and the four adjustment commands.
// The scroll position is in the pane's logical pixels (canvas pixels for
// the image view, strip pixels for the layer view).
class CKorvelView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CKorvelView(CKorvelDoc* doc, QWidget* parent = nullptr);
    ~CKorvelView() override;

    CKorvelDoc* GetDocument() const { return m_pDoc; }
    // The document window this pane sits in (walks the parent chain), or null.
    CChildFrame* GetParentFrame() const;
    // The main window, reached through the parent frame, or null.
    IMainFrame* GetMainFrame() const;

    // Called once the document is loaded; the base has nothing to set up.
    virtual void OnInitialUpdate();

    // Logical size of the scrolled content; the scroll bars follow it.
    void SetScrollSizes(const QSize& total);
    QSize GetTotalSize() const { return m_totalSize; }
    // Current scroll position (top-left logical pixel shown at client 0,0).
    QPoint GetScrollPosition() const;
    void ScrollToPosition(const QPoint& pos);

public slots:
    void OnUndoDeleteLast();
    void OnUndoClearAll();
    void OnUndoDeleteSelected();

    // In the base these find the image view of the same window and run its
    // handler; the image view overrides them with the handlers themselves.
    virtual void OnShowZoomIn();
    virtual void OnShowZoomOut();
    virtual void OnShowFitCanvas();
    virtual void OnShowActualPixels();

    void OnLayerBrightContrast();
    void OnImageBrightContrast();
    void OnLayerRotate();
    void OnImageRotate();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

    // Paints the pane; the painter is on the viewport, in client pixels.
    virtual void OnDraw(QPainter& painter);
    // Repaint request: 1 repaints both panes, anything else the image view.
    void OnRefreshViews(int wParam);
    // Brings the scroll sizes up to date with the document; run from the
    // event loop, never inside a paint, when a paint finds them stale.
    virtual void SyncScrollSizes() { }
    void ScheduleScrollSync();

    // The two panes of this pane's window, or null when missing.
    CPicPartView* PartView() const;
    CPicShowView* ShowView() const;
    // After the layer list changed: the strip's size and both panes.
    void RefreshAfterLayerChange();

private:
    void UpdateScrollBars();

    CKorvelDoc* m_pDoc;
    QSize m_totalSize { 100, 100 };
    bool m_bSyncPending = false;
};
