#pragma once

#include "image/Rect.h"
#include "ui/CDialog.h"

class CKorvelDoc;
class QSpinBox;

// "图层属性": the selected layer's place and size in picture pixels, to be
// typed exactly. OK hands the rectangle to the document in one change.
class CDlgLayerProps : public CDialog {
    Q_OBJECT
public:
    enum { IDC_LAYER_X = 1101, IDC_LAYER_Y = 1102, IDC_LAYER_W = 1103, IDC_LAYER_H = 1104 };

    CDlgLayerProps(QWidget* parent, const Rect& rect);

    Rect GetRect() const;

    // Runs the dialog for the layer at index of doc; true when it changed.
    static bool EditLayer(QWidget* parent, CKorvelDoc* doc, int index);

private:
    QSpinBox* m_x;
    QSpinBox* m_y;
    QSpinBox* m_w;
    QSpinBox* m_h;
};
