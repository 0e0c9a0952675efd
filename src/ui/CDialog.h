#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>

// A modal dialog whose controls are found by numeric id, as the dialog
// commands and the tests address them.
class CDialog : public QDialog {
    Q_OBJECT
public:
    enum { IDOK = 1, IDCANCEL = 2 };

    explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Runs the dialog modally; IDOK when accepted, else IDCANCEL.
    int DoModal();
    // The control registered under id, or null.
    QWidget* GetDlgItem(int id) const;

protected:
    void SetDlgItem(int id, QWidget* w);
    // Before it first shows, a dialog narrower than its title needs grows
    // to show the whole title (TextRoom::MakeTitleRoom).
    bool event(QEvent* e) override;

private:
    QHash<int, QPointer<QWidget>> m_items;
};
