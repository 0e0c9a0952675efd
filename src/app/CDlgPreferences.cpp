/*
 * Shows the preferences as check boxes and gives the choices back as a value. The constructor
 * copies the given Preferences into the boxes and GetPreferences() reads them into a new one.
 * Nothing is stored or applied here, so the caller must check how the dialog ended and act on the
 * result.
 */
#include "app/CDlgPreferences.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What a choice does, in smaller print under its box, indented to its text.
QLabel* MakeNote(const QString& text, const QCheckBox* box, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    // A wrapping label can be squeezed very narrow, so this minimum keeps the note from folding
    // into a tall column.
    note->setMinimumWidth(note->fontMetrics().averageCharWidth() * 56);
    // What the box needs beyond its text is the check mark and spacing: a hint of 120 with a text
    // of 96 gives an indent of 24. A negative difference is raised to 0 below.
    const int indent = box->sizeHint().width() - box->fontMetrics().horizontalAdvance(box->text());
    note->setContentsMargins(std::max(0, indent), 0, 0, 0);
    return note;
}

} // namespace

CDlgPreferences::CDlgPreferences(QWidget* parent, const Preferences& preferences)
    : CDialog(parent)
{
    setWindowTitle(tr("首选项"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);

    m_standardKeys = new QCheckBox(tr("标准快捷键"), this);
    m_standardKeys->setChecked(preferences.standardKeys);
    layout->addWidget(m_standardKeys);
    layout->addWidget(MakeNote(tr("Ctrl+Z 撤销上一步，Ctrl+Shift+Z 和 Ctrl+Y 重做，Ctrl+Q 退出。"
                                  "“删除上次选择图层”改用 Ctrl+Alt+Z，“清除所有图层”改用 Ctrl+Alt+Q。"),
        m_standardKeys, this));
    layout->addSpacing(fontMetrics().height() / 2);

    m_fitOnOpen = new QCheckBox(tr("打开时适合窗口"), this);
    m_fitOnOpen->setChecked(preferences.fitOnOpen);
    layout->addWidget(m_fitOnOpen);
    layout->addWidget(MakeNote(tr("打开的图片缩小到整张显示在窗口中；比窗口小的图片按实际像素显示。"), m_fitOnOpen, this));
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    SetDlgItem(IDOK, buttons->button(QDialogButtonBox::Ok));
    SetDlgItem(IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    SetDlgItem(IDC_PREF_STANDARDKEYS, m_standardKeys);
    SetDlgItem(IDC_PREF_FITONOPEN, m_fitOnOpen);
}

Preferences CDlgPreferences::GetPreferences() const
{
    // Starts from the defaults of Preferences, so a field without a line here would come back as
    // its default, not as the value passed in.
    Preferences p;
    p.standardKeys = m_standardKeys->isChecked();
    p.fitOnOpen = m_fitOnOpen->isChecked();
    return p;
}
