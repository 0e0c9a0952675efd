#pragma once

#include "doc/ExportUi.h"

#include "ui/CDialog.h"
#include <QString>

class QLabel;
class QPushButton;

// The replace question of the export: "是(&Y)", "全部(&A)", "否(&N)" or
// "取消" (also Esc and the close box). The caller reads m_nResult.
class CDlgSVTip : public CDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 137,
        IDOK = 1,
        IDCANCEL = 2,
        IDC_SVTIP_ALL = 1012,
        IDC_SVTIP_NO = 1013,
        IDC_SVTIP_TEXT = 35006,
    };

    explicit CDlgSVTip(QWidget* parent = nullptr);

    // The question; set before DoModal.
    void SetTipText(const QString& text) { m_strTip = text; }

    int m_nResult = SVTIP_YES;
    QString m_strTip;

    void accept() override; // "是(&Y)", Enter
    void reject() override; // "取消", Esc, close box

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnAll();
    void OnNo();
    void Finish(int result);

    QPushButton* m_yes;
    QPushButton* m_cancel;
    QLabel* m_text;
    QPushButton* m_all;
    QPushButton* m_no;
};
