#include "adjust/CDlgCirCle.h"

#include "doc/CutLayer.h"
#include "ui/DialogUnits.h"
#include "ui/KorvelMessageBox.h"
#include "views/CKorvelView.h"
#include "views/RefreshViewsEvent.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

constexpr float kSmallestTurn = 0.01f;

QString formatAngle(float angle)
{
    // Six significant digits, as a float is shown when written to an edit.
    return QString::number(double(angle), 'g', 6);
}

} // namespace

CDlgCirCle::CDlgCirCle(CKorvelView* view, CutLayer* layer)
    : CDialog(view)
    , m_pView(view)
    , m_pLayer(layer)
{
    setWindowTitle(QStringLiteral("图层旋转"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Created in tab order.
    m_btnOk = new QPushButton(QStringLiteral("确定"), this);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnMirror = new QPushButton(QStringLiteral("水平翻转"), this);
    m_btnFlip = new QPushButton(QStringLiteral("上下翻转"), this);
    m_btnRotateRight = new QPushButton(QStringLiteral("顺时针90度"), this);
    m_btnRotateLeft = new QPushButton(QStringLiteral("逆时针90度"), this);
    auto* label = new QLabel(QStringLiteral("自定义翻转(-360到360)："), this);
    m_editAngle = new QLineEdit(this);
    m_btnRotateAngle = new QPushButton(QStringLiteral("自定义翻转"), this);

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
        m_imgSource = m_pLayer->cutImage; // shares the pixels until written
    m_bInitialised = true;
    m_btnOk->setFocus();
}

bool CDlgCirCle::TransferAngle()
{
    bool ok = false;
    const float value = m_editAngle->text().trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(value)) {
        KorvelMessageBox::Show(this, QStringLiteral("请输入一个数字。"));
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
    if (!m_pLayer)
        return;
    m_pLayer->cutImage.Mirror();
    m_imgSource = m_pLayer->cutImage;
    PostRefresh();
}

void CDlgCirCle::OnFlip()
{
    if (!m_pLayer)
        return;
    m_pLayer->cutImage.Flip();
    m_imgSource = m_pLayer->cutImage;
    PostRefresh();
}

void CDlgCirCle::OnRotateRight()
{
    OnQuarterTurn(true);
}

void CDlgCirCle::OnRotateLeft()
{
    OnQuarterTurn(false);
}

void CDlgCirCle::OnQuarterTurn(bool clockwise)
{
    if (!m_pLayer)
        return;
    const bool turned = clockwise ? m_pLayer->cutImage.RotateRight() : m_pLayer->cutImage.RotateLeft();
    if (turned) {
        Rect& r = m_pLayer->cutRect;
        const int oldWidth = r.right - r.left;
        r.right = r.left + (r.bottom - r.top);
        r.bottom = r.top + oldWidth;
    }
    m_imgSource = m_pLayer->cutImage;
    PostRefresh();
}

void CDlgCirCle::OnRotateAngle()
{
    if (!m_pLayer)
        return;
    if (!TransferAngle())
        return;
    if (std::fabs(m_fAngle) <= kSmallestTurn)
        return;

    // Kept so a turn that fails (no memory for the result) changes nothing.
    const Picture before = m_pLayer->cutImage;
    const float totalBefore = m_fTotalAngle;

    m_fTotalAngle = NormalizeTotal(m_fTotalAngle + m_fAngle);
    m_pLayer->cutImage = m_imgSource;
    Rect& r = m_pLayer->cutRect;
    if (std::fabs(m_fTotalAngle) > kSmallestTurn) {
        if (m_pLayer->cutImage.Rotate2(m_fTotalAngle)) {
            r.right = r.left + m_pLayer->cutImage.GetWidth();
            r.bottom = r.top + m_pLayer->cutImage.GetHeight();
        } else if (m_imgSource.IsValid()) {
            m_pLayer->cutImage = before;
            m_fTotalAngle = totalBefore;
        }
    } else if (m_imgSource.IsValid()) {
        // Back at the kept copy: the rectangle follows its size.
        r.right = r.left + m_imgSource.GetWidth();
        r.bottom = r.top + m_imgSource.GetHeight();
    }
    PostRefresh();
}

void CDlgCirCle::PostRefresh()
{
    if (m_pView)
        QCoreApplication::postEvent(m_pView, new RefreshViewsEvent(0));
}

void CDlgCirCle::accept()
{
    // A text that is not a number keeps the dialog open; OK never turns.
    if (!TransferAngle())
        return;
    QDialog::accept();
}
