#include "views/CDlgLayerProps.h"

#include "doc/CKorvelDoc.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include <climits>

namespace {

// Places may lie off the picture, as a drawn layer's may; sizes are at least
// one pixel. The limits keep right and bottom inside int.
constexpr int kLimit = INT_MAX / 2;

QSpinBox* MakeField(int minimum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, kLimit);
    box->setValue(value);
    box->setAccelerated(true);
    return box;
}

} // namespace

CDlgLayerProps::CDlgLayerProps(QWidget* parent, const Rect& rect)
    : CDialog(parent)
{
    setWindowTitle(tr("图层属性"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const Rect r = rect.Normalized();
    m_x = MakeField(-kLimit, r.left, this);
    m_y = MakeField(-kLimit, r.top, this);
    m_w = MakeField(1, r.Width(), this);
    m_h = MakeField(1, r.Height(), this);
    auto* form = new QFormLayout(this);
    form->addRow(tr("X："), m_x);
    form->addRow(tr("Y："), m_y);
    form->addRow(tr("宽度："), m_w);
    form->addRow(tr("高度："), m_h);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    SetDlgItem(IDOK, buttons->button(QDialogButtonBox::Ok));
    SetDlgItem(IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    SetDlgItem(IDC_LAYER_X, m_x);
    SetDlgItem(IDC_LAYER_Y, m_y);
    SetDlgItem(IDC_LAYER_W, m_w);
    SetDlgItem(IDC_LAYER_H, m_h);
    m_x->setFocus();
    m_x->selectAll();
}

Rect CDlgLayerProps::GetRect() const
{
    return Rect(m_x->value(), m_y->value(), m_x->value() + m_w->value(), m_y->value() + m_h->value());
}

bool CDlgLayerProps::EditLayer(QWidget* parent, CKorvelDoc* doc, int index)
{
    if (!doc || index < 0 || index >= doc->LayerCount())
        return false;
    CDlgLayerProps dialog(parent, doc->Layer(index)->GetRect());
    if (dialog.DoModal() != IDOK)
        return false;
    return doc->SetLayerRect(index, dialog.GetRect());
}
