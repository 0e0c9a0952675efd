#pragma once

#include <optional>

#include "base/Rect.h"
#include "pieces/LayerOutput.h"
#include "ui/CDialog.h"

#include <functional>

class CKorvelDoc;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

// "图层属性": the selected layer's name, its place and size in picture
// pixels, to be typed exactly, and what it asks of its own file (format,
// quality, lossless; "按保存设置" leaves it to the save dialog). OK hands it
// all to the document in one change, as typed; a name that cannot stand in
// a file name is refused with the dialog left open. With "对齐 JPEG 块" on,
// a line under the numbers says whether the lossless export would copy the
// layer there or re-encode it, and why.
class CDlgLayerProps : public CDialog {
    Q_OBJECT
public:
    enum {
        IDC_LAYER_X = 1101,
        IDC_LAYER_Y = 1102,
        IDC_LAYER_W = 1103,
        IDC_LAYER_H = 1104,
        IDC_LAYER_NOTE = 1105,
        IDC_LAYER_NAME = 1106,
        IDC_LAYER_FORMAT = 1107,
        IDC_LAYER_QUALITY = 1108,
        IDC_LAYER_LOSSLESS = 1109,
        IDC_LAYER_SCALE = 1110,
    };

    CDlgLayerProps(QWidget* parent, const Rect& rect, const QString& name = QString(),
        const LayerOutput& output = LayerOutput());

    Rect GetRect() const;
    QString GetName() const;
    LayerOutput GetOutput() const;
    void accept() override;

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
    QLineEdit* m_name;
    QComboBox* m_format;
    QSpinBox* m_quality;
    QComboBox* m_lossless;
    QSpinBox* m_scale; // percent of the layer's size; 0: the save dialog's
    std::optional<double> m_givenScale; // kept exactly while the field shows it
    QFormLayout* m_form;
    QLabel* m_note = nullptr;
    std::function<QString(const Rect&)> m_noteFor;
};
