#pragma once

#include "views/CKorvelView.h"

#include <QBrush>

class CKorvelDoc;

// The right pane: the document's picture at the document's zoom factor,
// every layer drawn over it in its own pixels with a hatched frame, the
// rubber band of a selection in progress, and the mouse handling that turns
// a dragged rectangle into a new layer.
//
// Painting covers only the visible part: nothing is allocated in proportion
// to the zoomed canvas, so every zoom costs the same per paint.
class CPicShowView : public CKorvelView {
    Q_OBJECT
public:
    explicit CPicShowView(CKorvelDoc* doc, QWidget* parent = nullptr);

    // Scroll sizes, and the window sized to the picture when it sits in a
    // main window. Safe to call again after the document is (re)loaded.
    void OnInitialUpdate() override;
    // Scroll sizes for the current zoom factor.
    void RecalcCanvas();
    // Shrinks (never grows) the parent frame so the pane just holds the canvas.
    void ResizeParentToFit(bool shrinkOnly = true);

    bool IsTracking() const { return m_bTracking; }

public slots:
    void OnShowZoomIn() override;
    void OnShowZoomOut() override;
    void OnShowFitCanvas() override;
    void OnShowActualPixels() override;

protected:
    void OnDraw(QPainter& painter) override;
    void SyncScrollSizes() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Both paint in canvas pixels; visible is the canvas rectangle on screen.
    bool DrawImage(CKorvelDoc* doc, QPainter& painter, const QRect& visible);
    bool DrawLayers(CKorvelDoc* doc, QPainter& painter, const QRect& visible);
    QPoint ToCanvas(const QPoint& client) const;
    void SetStatusForPointer(const QPoint& canvas);

    bool m_bTracking = false;
    QBrush m_hatchBrush;
};
