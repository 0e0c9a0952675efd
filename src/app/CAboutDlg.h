#pragma once

#include <QDialog>

// "关于 Korvel": the program's icon, name and version, and an OK button.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
