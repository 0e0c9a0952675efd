#pragma once

#include "base/Rect.h"
#include "views/CKorvelView.h"

#include <QPen>

class IMainFrame;

// The left pane: every layer of the document as a thumbnail in a vertical
// strip of 100 x 100 slots, in list order from the top, the selected layer
// framed in red, each with its export number and name. A click selects the
// layer of the row clicked; a double click on its label (or F2) renames it
// in place, a double click elsewhere opens its properties ("图层属性"). The strip
// follows the document: its height when the layers change, a repaint when
// they or the selection do.
class CPicPartView : public CKorvelView {
    Q_OBJECT
public:
    static constexpr int kSlot = 100;

    // mainFrame (may be null) tells whether "对齐 JPEG 块" is on.
    explicit CPicPartView(CKorvelDoc* doc, QWidget* parent = nullptr, IMainFrame* mainFrame = nullptr);

    void OnInitialUpdate() override;
    // Scroll height from the current layer count, then a repaint.
    void UpdateLayerStrip();

    // Where a w x h picture's thumbnail sits in a slot whose top is top:
    // it keeps the proportions, fills the slot in its longer dimension and
    // sits in the top-left corner.
    static Rect ThumbnailRect(int w, int h, int top);
    // Scroll height of a strip of count entries.
    static int StripHeight(int count);
    // The mark under the thumbnail of the layer at index: "无损" when its
    // piece would be written as a copy of the open JPEG's blocks in the
    // document's export format (JPEG with "无损导出" chosen at the last
    // export), otherwise empty.
    QString SlotMark(int index) const;
    // Opens the name field over the label of the layer at index (F2).
    void RenameLayer(int index);
    // Height of the band at a slot's top that holds the label.
    static constexpr int kLabelBand = 18;

protected:
    void OnDraw(QPainter& painter) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The list position of the slot at a point on the viewport.
    int SlotIndexAt(const QPoint& client) const;

    IMainFrame* m_pMainFrame;
    QPen m_penSelected;
};
