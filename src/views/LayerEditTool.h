#pragma once

#include "base/Rect.h"
#include "views/LayerSnap.h"
#include "views/ViewTool.h"

#include <QRect>

#include <array>
#include <optional>

class CKorvelDoc;
class IMainFrame;

// Editing existing layers in the image view: a press on a layer selects it
// (as a click in the strip does), a drag inside the selected layer or on its
// frame moves it and its eight handles resize it. Outside the edit mode the
// selected layer's frame and handles still take a drag; everywhere else the
// view draws. The toolbar's style rules the handles: a
// fixed ratio keeps the layer's ratio, a fixed size only moves. While the
// drag goes on only an outline follows the pointer; the release hands the
// new place to the document in one change, which cuts the layer again.
class LayerEditTool : public ViewTool {
public:
    // Handles in order round the rectangle, then the inside, then the band
    // just outside the selected layer where its frame is drawn.
    enum Part { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, Inside, Frame, Nothing };
    // Side of a handle's square, canvas pixels.
    static constexpr int kHandle = 7;
    // A handle or the frame of the selected layer: what a drag takes hold
    // of outside the edit mode too.
    static bool OnSelectedFrame(Part part) { return part != Inside && part != Nothing; }

    LayerEditTool(CKorvelDoc* doc, IMainFrame* mainFrame);

    // What a press at canvas would take hold of: a handle, the frame or the
    // inside of the selected layer first, then the inside of the topmost
    // layer there.
    Part PartAt(const QPoint& canvas, int* layer = nullptr) const;
    Qt::CursorShape CursorAt(const QPoint& canvas) const;

    void Press(const Event& e) override;
    void Move(const Event& e) override;
    void Release(const Event& e) override;
    void Paint(QPainter& painter, const QRect& visible) const override;
    bool IsTracking() const override { return m_part != Nothing; }
    // Lets go of the layer without changing it: the list changed under the
    // drag (an undo by key while the button is down), so the index held
    // may name another layer now.
    void Cancel();

    // The squares of the eight handles of a canvas rectangle, in Part order.
    static std::array<QRect, 8> Handles(const Rect& canvas);

private:
    bool FixedSize() const;
    bool FixedRatio() const;
    // The rectangle the drag gives, in image pixels.
    void Follow(const Event& e);

    CKorvelDoc* m_pDoc;
    IMainFrame* m_pMainFrame;
    Part m_part = Nothing;
    int m_index = -1;
    QPoint m_press; // canvas
    Rect m_start; // the layer's rectangle when the drag began
    Rect m_startShown; // where it showed
    Rect m_target; // the layer's rectangle the drag gives
    QPoint m_offset; // a move's offset, image pixels
    std::optional<LayerSnap> m_snap;
};
