#pragma once

#include "ui/CDialog.h"

// "关于 Korvel": the program's icon, name and version, what it does, the
// libraries it uses with their versions, and an OK button.
class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
