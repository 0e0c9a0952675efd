/*
 * Shows brightness and contrast as two sliders, each with a read-only edit beside it, and applies
 * them to the target layer while the dialog is open. A slider move goes through OnHScroll, which
 * stores the value in its member and writes the edit's text; that text change runs
 * OnEnChangeValue, which rebuilds the target from the kept copy and emits targetChanged. The first
 * showEvent must run OnInitDialog before any of this takes effect, because the kept copy is taken
 * there and m_bInitialised holds back applying until then.
 */
#include "adjust/CDlgDealImg.h"

#include "doc/CutLayer.h"
#include "ui/DialogUnits.h"
#include "ui/KorvelMessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {

// The sliders run from -100 to 100, a span of 200, so the page step below comes to 2 * 100 / 5 =
// 40.
constexpr int kRange = 100;
// The trackbar's page is a fifth of its range.
constexpr int kPageStep = 2 * kRange / 5;

QSlider* makeSlider(QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(-kRange, kRange);
    s->setValue(0);
    s->setSingleStep(1);
    s->setPageStep(kPageStep);
    s->setTickPosition(QSlider::NoTicks);
    s->setFocusPolicy(Qt::StrongFocus);
    return s;
}

// Read-only, so the text changes only through setText and stays a plain integer.
QLineEdit* makeValueEdit(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setText(QStringLiteral("0"));
    return e;
}

} // namespace

CDlgDealImg::CDlgDealImg(QWidget* parent, CutLayer* layer)
    : CDialog(parent)
    , m_pLayer(layer)
{
    setWindowTitle(tr("亮度/对比度"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Created in tab order.
    m_btnOk = new QPushButton(tr("确定"), this);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(tr("取消"), this);
    m_sliderBrightness = makeSlider(this);
    m_editBrightness = makeValueEdit(this);
    auto* labelBrightness = new QLabel(tr("亮    度:"), this);
    m_sliderContrast = makeSlider(this);
    m_editContrast = makeValueEdit(this);
    auto* labelContrast = new QLabel(tr("对比度:"), this);

    m_btnOk->setObjectName(QStringLiteral("IDOK"));
    m_btnCancel->setObjectName(QStringLiteral("IDCANCEL"));
    m_sliderBrightness->setObjectName(QStringLiteral("IDC_SLIDER_BRIGHTNESS"));
    m_editBrightness->setObjectName(QStringLiteral("IDC_EDIT_BRIGHTNESS"));
    m_sliderContrast->setObjectName(QStringLiteral("IDC_SLIDER_CONTRAST"));
    m_editContrast->setObjectName(QStringLiteral("IDC_EDIT_CONTRAST"));
    SetDlgItem(IDOK, m_btnOk);
    SetDlgItem(IDCANCEL, m_btnCancel);
    SetDlgItem(IDC_SLIDER_BRIGHTNESS, m_sliderBrightness);
    SetDlgItem(IDC_EDIT_BRIGHTNESS, m_editBrightness);
    SetDlgItem(IDC_SLIDER_CONTRAST, m_sliderContrast);
    SetDlgItem(IDC_EDIT_CONTRAST, m_editContrast);

    setTabOrder(m_btnOk, m_btnCancel);
    setTabOrder(m_btnCancel, m_sliderBrightness);
    setTabOrder(m_sliderBrightness, m_editBrightness);
    setTabOrder(m_editBrightness, m_sliderContrast);
    setTabOrder(m_sliderContrast, m_editContrast);

    DialogUnits du(font());
    du.FitText(m_btnOk->text(), 43, 16);
    du.FitText(m_btnCancel->text(), 43, 16);
    du.FitText(labelBrightness->text(), 24, 0);
    du.FitText(labelContrast->text(), 25, 0);
    // The longest text a value edit can receive from its slider, whose range starts at -100.
    du.FitText(QStringLiteral("-100"), 27, 10);
    m_btnOk->setGeometry(du.ToPixels(49, 44, 43, 14));
    m_btnCancel->setGeometry(du.ToPixels(146, 44, 43, 14));
    m_sliderBrightness->setGeometry(du.ToPixels(42, 10, 143, 15));
    m_editBrightness->setGeometry(du.ToPixels(194, 10, 27, 14));
    labelBrightness->setGeometry(du.ToPixels(13, 12, 24, 8));
    m_sliderContrast->setGeometry(du.ToPixels(42, 26, 143, 15));
    m_editContrast->setGeometry(du.ToPixels(194, 26, 27, 14));
    labelContrast->setGeometry(du.ToPixels(13, 28, 25, 8));
    // Eight dialog units may be lower than the font needs; the minimum height makes the label grow
    // to its size hint instead of cutting the text.
    for (QLabel* l : { labelBrightness, labelContrast })
        l->setMinimumHeight(l->sizeHint().height());
    setFixedSize(du.ToPixels(239, 65));

    connect(m_btnOk, &QPushButton::clicked, this, &CDlgDealImg::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDlgDealImg::reject);
    connect(m_sliderBrightness, &QSlider::valueChanged, this, [this] { OnHScroll(m_sliderBrightness); });
    connect(m_sliderContrast, &QSlider::valueChanged, this, [this] { OnHScroll(m_sliderContrast); });
    // Setting an edit's text is what applies the values.
    connect(m_editBrightness, &QLineEdit::textChanged, this, &CDlgDealImg::OnEnChangeValue);
    connect(m_editContrast, &QLineEdit::textChanged, this, &CDlgDealImg::OnEnChangeValue);
}

void CDlgDealImg::showEvent(QShowEvent* e)
{
    // A dialog can be shown more than once. Initialising again would take the kept copy from an
    // already adjusted target, and the next change would then add to the earlier one.
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(e);
}

// Shows the values the members hold at first show, so a caller may preset them within -100 ...
// 100. With the signals blocked, preset values are displayed but not applied until a slider moves.
void CDlgDealImg::OnInitDialog()
{
    {
        // Nothing may be applied before the kept copy below exists.
        const QSignalBlocker b1(m_editBrightness), b2(m_editContrast);
        const QSignalBlocker b3(m_sliderBrightness), b4(m_sliderContrast);
        m_editBrightness->setText(QString::number(m_nBrightness));
        m_editContrast->setText(QString::number(m_nContrast));
        m_sliderBrightness->setValue(m_nBrightness);
        m_sliderContrast->setValue(m_nContrast);
    }
    if (m_pLayer)
        m_kept = *m_pLayer; // shares the pixels until written
    // Set only after the kept copy is taken, since OnEnChangeValue restores the target from it as
    // soon as this flag is true.
    m_bInitialised = true;
    m_btnOk->setFocus();
}

// Serves both sliders: the one passed in selects the member and the edit that go with it.
void CDlgDealImg::OnHScroll(QSlider* slider)
{
    const bool brightness = slider == m_sliderBrightness;
    int& member = brightness ? m_nBrightness : m_nContrast;
    QLineEdit* edit = brightness ? m_editBrightness : m_editContrast;
    const int pos = slider->value();
    if (pos != member) {
        member = pos;
        // Runs OnEnChangeValue before returning. That method reads the members, not the texts, so
        // the member has to be assigned first.
        edit->setText(QString::number(member));
    }
    // The member already equals the slider's position here, so this emits no further valueChanged
    // and cannot recurse.
    slider->setValue(member);
}

void CDlgDealImg::OnEnChangeValue()
{
    // Without a target the sliders and edits still follow each other, but nothing is applied and
    // no signal goes out.
    if (!m_pLayer || !m_bInitialised)
        return;
    // Always from the kept copy. Only what the view shows is worked out
    // while the dialog is open; the whole target once, on OK.
    *m_pLayer = m_kept;
    // Both values go in together, so moving one slider keeps the effect of the other. Moving
    // brightness from 30 to 10 gives 10, not 40.
    m_pLayer->Defer(LayerAdjustment::MakeLight(m_nBrightness, m_nContrast));
    emit targetChanged();
}

void CDlgDealImg::accept()
{
    // The edits always hold the values; reading them back keeps the
    // members and the texts in step.
    bool ok = false;
    // toInt returns 0 for a text it cannot read; testing ok keeps the member's value instead of
    // overwriting it with that 0.
    const int b = m_editBrightness->text().toInt(&ok);
    if (ok)
        m_nBrightness = b;
    const int c = m_editContrast->text().toInt(&ok);
    if (ok)
        m_nContrast = c;
    QDialog::accept();
}
