#pragma once

#include "views/CKorvelView.h"
#include "views/ImageRenderer.h"

#include <memory>

class CKorvelDoc;
class IMainFrame;
class LayerEditTool;
class QMdiSubWindow;
class ViewTool;

// The right pane: the document's picture at the document's zoom factor with
// its layers and the rubber band (drawn by ImageRenderer), the zoom
// commands (Ctrl+wheel zooms about the pointer), and the mouse handed to a
// tool: RubberBandTool draws new layers; a press on the selected layer's
// frame or handles, and in the edit mode a press on any layer, goes to
// LayerEditTool, which selects, moves and resizes it. Arrow keys
// nudge the selected layer. The pane follows its document's signals: a new zoom factor
// or picture size gives new scroll sizes, any other change a repaint.
class CPicShowView : public CKorvelView {
    Q_OBJECT
public:
    // mainFrame supplies the toolbar's selection values and the status bar;
    // without it a drag starts a band that never becomes a layer.
    explicit CPicShowView(CKorvelDoc* doc, IMainFrame* mainFrame = nullptr, QWidget* parent = nullptr);
    ~CPicShowView() override;

    // Scroll sizes, and the window sized to the picture when it sits in a
    // main window. Safe to call again after the document is (re)loaded.
    void OnInitialUpdate() override;
    // Scroll sizes for the current zoom factor.
    void RecalcCanvas();
    // Shrinks (never grows) the window holding the pane so the pane just
    // holds the canvas.
    void ResizeParentToFit(bool shrinkOnly = true);
    // The same with the pane no larger than limit (without bars).
    void ResizeParentWithin(const QSize& limit);

    // The tool that draws new layers; the view owns it.
    void SetTool(std::unique_ptr<ViewTool> tool);
    ViewTool* Tool() const { return m_tool.get(); }
    LayerEditTool* EditTool() const { return m_editTool.get(); }
    bool IsTracking() const;
    // The edit mode changed: handles and the pointer's shape follow.
    void OnEditModeChanged();

    // A new zoom factor that keeps the picture's point under client (a
    // point on the viewport) where it is.
    void ZoomAbout(double zoom, const QPoint& client);

    // The pointer's canvas position for a point on the viewport.
    QPoint ToCanvas(const QPoint& client) const;

    // The whole picture in the pane, both ways; enlarge false keeps a
    // picture smaller than the pane at actual pixels.
    void FitToWindow(bool enlarge);

    // Opens the name field over the label of the layer at index (F2, or a
    // double click on a layer in the edit mode).
    void RenameLayer(int index);

public slots:
    void OnShowZoomIn();
    void OnShowZoomOut();
    void OnShowFitCanvas();
    // "适合窗口": FitToWindow, enlarging a small picture as well.
    void OnShowFitWindow();
    void OnShowActualPixels();

protected:
    void OnDraw(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void OnPictureOrZoomChanged();
    void OnRubberBandChanged(const Rect& before, const Rect& after);
    QMdiSubWindow* ParentWindow() const;
    bool EditMode() const;
    // Whether a press at canvas goes to the edit tool.
    bool EditsAt(const QPoint& canvas) const;
    void UpdateCursor(const QPoint& canvas);

    IMainFrame* m_pMainFrame;
    ImageRenderer m_renderer;
    std::unique_ptr<ViewTool> m_tool;
    std::unique_ptr<LayerEditTool> m_editTool;
    // The tool that took the last press, until its release.
    ViewTool* m_active = nullptr;
    int m_wheelAngle = 0;
    // The pointer is on the selected layer's frame or handles outside the
    // edit mode.
    bool m_bHoverFrame = false;
};
