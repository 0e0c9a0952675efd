#pragma once

#include "app/Preferences.h"
#include "ui/CDialog.h"

class QCheckBox;

// "首选项": the choices for people used to other programs, each a check box
// with a line saying what it changes; OK keeps them, Cancel leaves them.
class CDlgPreferences : public CDialog {
    Q_OBJECT
public:
    enum { IDC_PREF_STANDARDKEYS = 1001, IDC_PREF_FITONOPEN = 1002 };

    CDlgPreferences(QWidget* parent, const Preferences& preferences);

    Preferences GetPreferences() const;

private:
    QCheckBox* m_standardKeys = nullptr;
    QCheckBox* m_fitOnOpen = nullptr;
};
