#include "ui/CDialog.h"

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

int CDialog::DoModal()
{
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

QWidget* CDialog::GetDlgItem(int id) const
{
    return m_items.value(id);
}

void CDialog::SetDlgItem(int id, QWidget* w)
{
    m_items.insert(id, w);
}
