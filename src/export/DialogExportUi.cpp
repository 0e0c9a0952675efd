#include "export/DialogExportUi.h"

#include "export/CDlgSVTip.h"
#include "export/CDlgSave.h"
#include "ui/KorvelMessageBox.h"

DialogExportUi::DialogExportUi(QWidget* parent)
    : m_parent(parent)
{
}

bool DialogExportUi::AskSettings(SaveSettings& out)
{
    CDlgSave dialog(m_parent);
    if (dialog.DoModal() != CDlgSave::IDOK)
        return false;
    out.m_strPath = dialog.m_strPath;
    out.m_strName = dialog.m_strName;
    out.m_nDigits = dialog.m_nDigits;
    out.m_nStart = dialog.m_nStart;
    out.m_format = dialog.m_format;
    return true;
}

int DialogExportUi::AskReplace(const QString& text)
{
    CDlgSVTip dialog(m_parent);
    dialog.SetTipText(text);
    dialog.DoModal();
    return dialog.m_nResult;
}

void DialogExportUi::ShowMessage(const QString& text)
{
    KorvelMessageBox::Show(m_parent, text);
}
