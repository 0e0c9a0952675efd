#pragma once

#include "image/Rect.h"
#include "views/CKorvelView.h"

#include <QPen>

// The left pane: every layer of the document as a thumbnail in a vertical
// strip of 100 x 100 slots, in list order from the top, the selected layer
// framed in red. A click selects the layer of the row clicked. The strip
// follows the document: its height when the layers change, a repaint when
// they or the selection do.
class CPicPartView : public CKorvelView {
    Q_OBJECT
public:
    static constexpr int kSlot = 100;

    explicit CPicPartView(CKorvelDoc* doc, QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    // Scroll height from the current layer count, then a repaint.
    void UpdateLayerStrip();

    // Where a w x h picture's thumbnail sits in a slot whose top is top:
    // it keeps the proportions, fills the slot in its longer dimension and
    // sits in the top-left corner.
    static Rect ThumbnailRect(int w, int h, int top);
    // Scroll height of a strip of count entries.
    static int StripHeight(int count);

protected:
    void OnDraw(QPainter& painter) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QPen m_penSelected;
};
