/*
 * Finds controls by id through guarded pointers, so an unknown id and a deleted control both give
 * null, and makes title room before QDialog handles showing.
 */
#include "ui/CDialog.h"

#include "ui/TextRoom.h"

#include <QEvent>

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

bool CDialog::event(QEvent* e)
{
    if (e->type() == QEvent::Show)
        TextRoom::MakeTitleRoom(this);
    return QDialog::event(e);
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
