#pragma once

#include "views/ViewTool.h"

class CKorvelDoc;
class IMainFrame;

// Drawing a new layer: a press on the picture starts a rubber band that
// follows the pointer by the toolbar's selection style (free, fixed aspect
// ratio, fixed size); the release turns it into a layer, in image pixels.
// The status bar shows the pointer in image pixels and the band's size.
// The band lives in the document, which repaints the views.
class RubberBandTool : public ViewTool {
public:
    // mainFrame may be null: then a band is started but never followed.
    RubberBandTool(CKorvelDoc* doc, IMainFrame* mainFrame);

    void Press(const Event& e) override;
    void Move(const Event& e) override;
    void Release(const Event& e) override;
    bool IsTracking() const override { return m_bTracking; }

private:
    void SetStatusForPointer(const QPoint& canvas);

    CKorvelDoc* m_pDoc;
    IMainFrame* m_pMainFrame;
    bool m_bTracking = false;
};
