#pragma once

#include "ui/CDialog.h"

#include <functional>

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// A dialog of settings that says under them what they make, or why they
// make nothing, and offers OK (the default button, IDOK) only when they
// make something; 取消 (IDCANCEL) closes it. The dialog lays out the
// status line and the buttons itself, where it wants them. They are made
// when first asked for, so a dialog that asks after making its settings'
// controls keeps the focus going through those first.
class CSettingsDialog : public CDialog {
    Q_OBJECT
protected:
    CSettingsDialog(QWidget* parent, const QString& title);

    QLabel* StatusLine();
    QDialogButtonBox* Buttons();
    QPushButton* OkButton();
    // text under the settings; OK is offered only when they make something.
    // The dialog grows when the text needs more lines than it has room for.
    void ShowOutcome(bool makesSome, const QString& text);
    // edit and a 浏览... button beside it (registered as browseId), which
    // calls browse when clicked.
    QHBoxLayout* WithBrowse(QLineEdit* edit, int browseId, std::function<void()> browse);

private:
    void MakeOutcome();

    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_ok = nullptr;
};
