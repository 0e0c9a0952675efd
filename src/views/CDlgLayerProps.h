#pragma once

#include "base/Rect.h"
#include "ui/CDialog.h"

#include <functional>

class CKorvelDoc;
class QFormLayout;
class QLabel;
class QSpinBox;

// "图层属性": the selected layer's place and size in picture pixels, to be
// typed exactly. OK hands the rectangle to the document in one change, as
// typed. With "对齐 JPEG 块" on, a line under the fields says whether the
// lossless export would copy the layer there or re-encode it, and why.
class CDlgLayerProps : public CDialog {
    Q_OBJECT
public:
    enum { IDC_LAYER_X = 1101, IDC_LAYER_Y = 1102, IDC_LAYER_W = 1103, IDC_LAYER_H = 1104, IDC_LAYER_NOTE = 1105 };

    CDlgLayerProps(QWidget* parent, const Rect& rect);

    Rect GetRect() const;

    // Adds a line under the fields, remade by note from the typed
    // rectangle whenever a number changes.
    void SetNote(std::function<QString(const Rect&)> note);

    // Runs the dialog for the layer at index of doc; true when it changed.
    // blocks: "对齐 JPEG 块" is on, so the lossless note is shown when the
    // picture has a block grid.
    static bool EditLayer(QWidget* parent, CKorvelDoc* doc, int index, bool blocks = false);

private:
    void UpdateNote();

    QSpinBox* m_x;
    QSpinBox* m_y;
    QSpinBox* m_w;
    QSpinBox* m_h;
    QFormLayout* m_form;
    QLabel* m_note = nullptr;
    std::function<QString(const Rect&)> m_noteFor;
};
