/*
 * Gives settings dialogs a shared status line and buttons, built together by whichever accessor or
 * ShowOutcome call comes first. Derived dialogs place them in a layout and call ShowOutcome after
 * a change, which updates the text and OK together.
 */
#include "ui/CSettingsDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

CSettingsDialog::CSettingsDialog(QWidget* parent, const QString& title)
    : CDialog(parent)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void CSettingsDialog::MakeOutcome()
{
    // The label stands for the whole set, so later calls neither duplicate the buttons nor connect
    // them twice.
    if (m_status)
        return;
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_buttons = new QDialogButtonBox(this);
    m_ok = m_buttons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = m_buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    SetDlgItem(IDOK, m_ok);
    SetDlgItem(IDCANCEL, cancel);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QLabel* CSettingsDialog::StatusLine()
{
    MakeOutcome();
    return m_status;
}

QDialogButtonBox* CSettingsDialog::Buttons()
{
    MakeOutcome();
    return m_buttons;
}

QPushButton* CSettingsDialog::OkButton()
{
    MakeOutcome();
    return m_ok;
}

void CSettingsDialog::ShowOutcome(bool makesSome, const QString& text)
{
    MakeOutcome();
    m_status->setText(text);
    m_ok->setEnabled(makesSome);
    // A longer text may need more lines than the dialog has room for: it
    // grows to show them all (and never shrinks under the user's hands).
    if (QLayout* l = layout(); l && l->hasHeightForWidth()) {
        // Wrapped text makes the height depend on the width: if 340 pixels are needed and the
        // dialog has 300, it becomes 340; at 400 it stays.
        const int needed = l->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
}

QHBoxLayout* CSettingsDialog::WithBrowse(QLineEdit* edit, int browseId, std::function<void()> browse)
{
    auto* button = new QPushButton(tr("浏览..."), this);
    SetDlgItem(browseId, button);
    connect(button, &QPushButton::clicked, this, std::move(browse));
    // The row has no parent yet; the caller must add it to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}
