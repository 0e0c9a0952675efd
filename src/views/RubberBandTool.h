#pragma once

#include "base/Rect.h"
#include "views/LayerSnap.h"
#include "views/ViewTool.h"

#include <QString>

#include <optional>

class CKorvelDoc;
class IMainFrame;

// Drawing a new layer: a press on the picture starts a rectangle that
// follows the pointer by the toolbar's selection style (free, fixed aspect
// ratio, fixed size); the release turns it into a layer. The rectangle is
// built in image pixels from the pressed point, and shown as the document's
// rubber band. The status bar shows the pointer and the rectangle's size in
// image pixels, of the layer a release at the pointer would make. A release
// anywhere, also away from the view, ends the drag.
// Edges snap to the picture's and the layers' edges, or to the open JPEG's
// block grid (LayerSnap).
class RubberBandTool : public ViewTool {
public:
    // mainFrame may be null: then a band is started but never followed.
    RubberBandTool(CKorvelDoc* doc, IMainFrame* mainFrame);

    // What the status bar says when a press comes while the picture is
    // still opening.
    static QString WaitText();

    void Press(const Event& e) override;
    void Move(const Event& e) override;
    void Release(const Event& e) override;
    bool IsTracking() const override { return m_bTracking; }

private:
    // The pointer and, during a drag, the size of the layer a release there
    // would make, as it is drawn and written: the release's rule (the
    // pointer held to the picture) and only the part inside the picture.
    void SetStatusForPointer(const QPoint& canvas, Qt::KeyboardModifiers modifiers);
    // The rectangle followed to the pointer (canvas pixels) by the style,
    // its moving edges snapped unless Shift is held.
    void Follow(const QPoint& canvas, Qt::KeyboardModifiers modifiers);
    // A point (image pixels) snapped by the style: the pressed anchor, or
    // the moving corner.
    QPoint Snapped(QPoint image, Qt::KeyboardModifiers modifiers, bool anchor) const;
    void ShowBand();

    CKorvelDoc* m_pDoc;
    IMainFrame* m_pMainFrame;
    bool m_bTracking = false;
    // A press came while the picture was still opening, until its release.
    bool m_bRefused = false;
    // Image pixels, anchor in left/top.
    Rect m_rect;
    // The anchor's row as pressed: a fixed ratio drawn upwards on the block
    // grid moves m_rect.top while the drag goes on.
    int m_anchorTop = 0;
    std::optional<LayerSnap> m_snap;
};
