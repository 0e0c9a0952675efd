/*
 * Asks the replace question and leaves the answer in m_nResult. Showing the dialog copies m_strTip
 * into the label and makes room for it, so the text has to be set before. Each way of closing
 * stores its answer before QDialog ends the dialog.
 */
#include "export/CDlgSVTip.h"

#include "ui/DialogUnits.h"
#include "ui/TextRoom.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

CDlgSVTip::CDlgSVTip(QWidget* parent)
    : CDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("确认文件替换"));
    setModal(true);

    m_yes = new QPushButton(tr("是(&Y)"), this);
    m_cancel = new QPushButton(tr("取消"), this);
    m_text = new QLabel(this);
    m_all = new QPushButton(tr("全部(&A)"), this);
    m_no = new QPushButton(tr("否(&N)"), this);

    m_yes->setObjectName(QStringLiteral("IDOK"));
    m_cancel->setObjectName(QStringLiteral("IDCANCEL"));
    m_text->setObjectName(QStringLiteral("IDC_SVTIP_TEXT"));
    m_all->setObjectName(QStringLiteral("IDC_SVTIP_ALL"));
    m_no->setObjectName(QStringLiteral("IDC_SVTIP_NO"));
    SetDlgItem(IDOK, m_yes);
    SetDlgItem(IDCANCEL, m_cancel);
    SetDlgItem(IDC_SVTIP_TEXT, m_text);
    SetDlgItem(IDC_SVTIP_ALL, m_all);
    SetDlgItem(IDC_SVTIP_NO, m_no);

    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_yes->setDefault(true);

    const DialogUnits du(font());
    du.Place(m_yes, 6, 39, 36, 11);
    du.Place(m_cancel, 135, 39, 36, 11);
    du.Place(m_text, 6, 8, 165, 21);
    du.Place(m_all, 49, 39, 36, 11);
    du.Place(m_no, 92, 39, 36, 11);
    // Buttons never shrink below what their text needs in this font.
    for (QPushButton* b : { m_yes, m_cancel, m_all, m_no }) {
        // The height grows about the button's middle: at y 39 with height 11 and 21 needed, the
        // top becomes 39 + 5 - 10 = 34.
        const int h = std::max(b->height(), b->sizeHint().height());
        b->setGeometry(b->x(), b->y() + b->height() / 2 - h / 2, b->width(), h);
    }
    setFixedSize(du.X(178), std::max(du.Y(59), m_yes->geometry().bottom() + du.Y(6)));
    TextRoom::Make(this);

    // Tab follows 是, 取消, 全部, 否, which is not their order from left to right.
    setTabOrder(m_yes, m_cancel);
    setTabOrder(m_cancel, m_all);
    setTabOrder(m_all, m_no);

    connect(m_yes, &QPushButton::clicked, this, &CDlgSVTip::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgSVTip::reject);
    connect(m_all, &QPushButton::clicked, this, &CDlgSVTip::OnAll);
    connect(m_no, &QPushButton::clicked, this, &CDlgSVTip::OnNo);
}

void CDlgSVTip::keyPressEvent(QKeyEvent* event)
{
    // No field takes typing here, so the underlined letters answer on their
    // own too, as they do in the system's dialogs.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) {
        QPushButton* target = event->key() == Qt::Key_Y ? m_yes
            : event->key() == Qt::Key_A                 ? m_all
            : event->key() == Qt::Key_N                 ? m_no
                                                        : nullptr;
        if (target) {
            // click() takes the same path as the mouse, so a key and its button cannot give
            // different answers.
            target->click();
            return;
        }
    }
    // Ctrl and Alt combinations arrive here as well as Enter and Esc; QDialog turns Esc into
    // reject().
    QDialog::keyPressEvent(event);
}

void CDlgSVTip::showEvent(QShowEvent* event)
{
    m_text->setText(m_strTip);
    // A long file name may be wider than the box, or need more lines than
    // it has: the box grows, the buttons move down with it.
    TextRoom::Make(this);
    // A label 40 high whose text needs 64 lacks 24, and label, buttons and dialog all take these
    // 24. On a later show the label has kept its size, so a shorter text gives a negative number
    // and nothing shrinks.
    const int lacking = m_text->heightForWidth(m_text->width()) - m_text->height();
    if (lacking > 0) {
        m_text->resize(m_text->width(), m_text->height() + lacking);
        for (QPushButton* b : { m_yes, m_cancel, m_all, m_no })
            b->move(b->x(), b->y() + lacking);
        setFixedSize(width(), height() + lacking);
    }
    m_yes->setFocus();
    QDialog::showEvent(event);
}

// 全部 and 否 end here too, so the dialog's own result is Accepted for both, as for 是; only m_nResult
// tells them apart. The base accept is called by name because the override calls Finish and would
// recurse.
void CDlgSVTip::Finish(int result)
{
    m_nResult = result;
    m_strTip = m_text->text();
    QDialog::accept();
}

void CDlgSVTip::accept()
{
    Finish(SVTIP_YES);
}
void CDlgSVTip::OnAll()
{
    Finish(SVTIP_ALL);
}
void CDlgSVTip::OnNo()
{
    Finish(SVTIP_NO);
}
void CDlgSVTip::reject()
{
    m_nResult = SVTIP_CANCEL;
    m_strTip = m_text->text();
    QDialog::reject();
}
