#include "adjust/CDlgCirCle.h"

#include "doc/CutLayer.h"
#include "ui/DialogUnits.h"
#include "ui/KorvelMessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

QString formatAngle(float angle)
{
    // Six significant digits, as a float is shown when written to an edit.
    return QString::number(double(angle), 'g', 6);
}

} // namespace

CDlgCirCle::CDlgCirCle(QWidget* parent, CutLayer* layer)
    : CDialog(parent)
    , m_pLayer(layer)
{
    setWindowTitle(tr("图层旋转"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Created in tab order.
    m_btnOk = new QPushButton(tr("确定"), this);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(tr("取消"), this);
    m_btnMirror = new QPushButton(tr("水平翻转"), this);
    m_btnFlip = new QPushButton(tr("上下翻转"), this);
    m_btnRotateRight = new QPushButton(tr("顺时针90度"), this);
    m_btnRotateLeft = new QPushButton(tr("逆时针90度"), this);
    auto* label = new QLabel(tr("自定义翻转(-360到360)："), this);
    m_editAngle = new QLineEdit(this);
    m_btnRotateAngle = new QPushButton(tr("自定义翻转"), this);

    m_btnOk->setObjectName(QStringLiteral("IDOK"));
    m_btnCancel->setObjectName(QStringLiteral("IDCANCEL"));
    m_btnMirror->setObjectName(QStringLiteral("IDC_MIRROR"));
    m_btnFlip->setObjectName(QStringLiteral("IDC_FLIP"));
    m_btnRotateRight->setObjectName(QStringLiteral("IDC_ROTATE_RIGHT"));
    m_btnRotateLeft->setObjectName(QStringLiteral("IDC_ROTATE_LEFT"));
    m_editAngle->setObjectName(QStringLiteral("IDC_EDIT_ANGLE"));
    m_btnRotateAngle->setObjectName(QStringLiteral("IDC_ROTATE_ANGLE"));
    SetDlgItem(IDOK, m_btnOk);
    SetDlgItem(IDCANCEL, m_btnCancel);
    SetDlgItem(IDC_MIRROR, m_btnMirror);
    SetDlgItem(IDC_FLIP, m_btnFlip);
    SetDlgItem(IDC_ROTATE_RIGHT, m_btnRotateRight);
    SetDlgItem(IDC_ROTATE_LEFT, m_btnRotateLeft);
    SetDlgItem(IDC_EDIT_ANGLE, m_editAngle);
    SetDlgItem(IDC_ROTATE_ANGLE, m_btnRotateAngle);

    QWidget* order[] = { m_btnOk, m_btnCancel, m_btnMirror, m_btnFlip, m_btnRotateRight, m_btnRotateLeft,
        m_editAngle, m_btnRotateAngle };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    DialogUnits du(font());
    for (QPushButton* b : { m_btnMirror, m_btnFlip, m_btnRotateRight, m_btnRotateLeft, m_btnRotateAngle })
        du.FitText(b->text(), 42, 12);
    du.FitText(m_btnOk->text(), 43, 16);
    du.FitText(label->text(), 100, 0); // may run up to the edit
    m_btnOk->setGeometry(du.ToPixels(39, 52, 43, 14));
    m_btnCancel->setGeometry(du.ToPixels(125, 52, 43, 14));
    m_btnMirror->setGeometry(du.ToPixels(6, 7, 42, 14));
    m_btnFlip->setGeometry(du.ToPixels(58, 7, 42, 14));
    m_btnRotateRight->setGeometry(du.ToPixels(109, 7, 42, 14));
    m_btnRotateLeft->setGeometry(du.ToPixels(159, 7, 42, 14));
    const QRect labelRect = du.ToPixels(6, 30, 100, 8);
    label->setGeometry(labelRect.x(), labelRect.y(), labelRect.width(),
        std::max(labelRect.height(), label->sizeHint().height()));
    m_editAngle->setGeometry(du.ToPixels(109, 27, 42, 14));
    m_btnRotateAngle->setGeometry(du.ToPixels(159, 27, 42, 14));
    setFixedSize(du.ToPixels(207, 73));

    // Until the dialog opens the edit shows what it will show then.
    m_editAngle->setText(formatAngle(m_fAngle));

    connect(m_btnOk, &QPushButton::clicked, this, &CDlgCirCle::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDlgCirCle::reject);
    connect(m_btnMirror, &QPushButton::clicked, this, &CDlgCirCle::OnMirror);
    connect(m_btnFlip, &QPushButton::clicked, this, &CDlgCirCle::OnFlip);
    connect(m_btnRotateRight, &QPushButton::clicked, this, &CDlgCirCle::OnRotateRight);
    connect(m_btnRotateLeft, &QPushButton::clicked, this, &CDlgCirCle::OnRotateLeft);
    connect(m_btnRotateAngle, &QPushButton::clicked, this, &CDlgCirCle::OnRotateAngle);
}

void CDlgCirCle::showEvent(QShowEvent* e)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(e);
}

void CDlgCirCle::OnInitDialog()
{
    m_editAngle->setText(formatAngle(m_fAngle));
    if (m_pLayer)
        m_kept = *m_pLayer; // shares the pixels until written
    m_bInitialised = true;
    m_btnOk->setFocus();
}

bool CDlgCirCle::TransferAngle()
{
    bool ok = false;
    const float value = m_editAngle->text().trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(value)) {
        KorvelMessageBox::Show(this, tr("请输入一个数字。"));
        m_editAngle->setFocus();
        m_editAngle->selectAll();
        return false;
    }
    m_fAngle = value;
    return true;
}

float CDlgCirCle::NormalizeTotal(float total)
{
    // fmod gives exactly what subtracting 360 one step at a time gives, without
    // looping for ever on a huge typed value.
    if (total > 360.0f) {
        const float r = std::fmod(total, 360.0f);
        return r == 0.0f ? 360.0f : r;
    }
    if (total < -360.0f) {
        const float r = std::fmod(total, 360.0f);
        return r == 0.0f ? -360.0f : r;
    }
    return total;
}

void CDlgCirCle::OnMirror()
{
    OnKeptAdjustment(LayerAdjustment::Mirror);
}

void CDlgCirCle::OnFlip()
{
    OnKeptAdjustment(LayerAdjustment::Flip);
}

void CDlgCirCle::OnRotateRight()
{
    OnKeptAdjustment(LayerAdjustment::TurnRight);
}

void CDlgCirCle::OnRotateLeft()
{
    OnKeptAdjustment(LayerAdjustment::TurnLeft);
}

void CDlgCirCle::OnKeptAdjustment(LayerAdjustment::Kind kind)
{
    if (!m_pLayer)
        return;
    // Shown at once, worked out whole on OK. A turn that could not be made
    // leaves the target (and its rectangle) as it was.
    m_pLayer->Defer(LayerAdjustment::Make(kind));
    m_kept = *m_pLayer;
    emit targetChanged();
}

void CDlgCirCle::OnRotateAngle()
{
    if (!m_pLayer)
        return;
    if (!TransferAngle())
        return;
    if (std::fabs(m_fAngle) <= LayerAdjustment::kSmallestTurn)
        return;

    // Every turn starts again from the kept copy, turned by the new total;
    // back at about 0 the rectangle follows the kept copy's size.
    const float total = NormalizeTotal(m_fTotalAngle + m_fAngle);
    CutLayer turned = m_kept;
    if (turned.Defer(LayerAdjustment::MakeFreeTurn(total)) || !m_kept.GetImage().IsValid()) {
        *m_pLayer = std::move(turned);
        m_fTotalAngle = total;
    }
    // A turn that cannot be made changes nothing.
    emit targetChanged();
}

void CDlgCirCle::accept()
{
    // A text that is not a number keeps the dialog open; OK never turns.
    if (!TransferAngle())
        return;
    QDialog::accept();
}
