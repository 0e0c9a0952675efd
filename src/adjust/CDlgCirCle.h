#pragma once

#include "doc/CutLayer.h"
#include "image/LayerAdjustment.h"
#include "ui/CDialog.h"

class QLineEdit;
class QPushButton;

// The rotation dialog: mirror, flip, quarter turns and turns by a typed
// angle, each applied to the target at once (and recorded as its
// adjustment) and announced. Free turns always start again from the kept
// copy, turned by the running total, so repeated presses do not add up the
// resampling. Putting the target back on Cancel is the caller's business.
class CDlgCirCle : public CDialog {
    Q_OBJECT
public:
    enum { IDD = 136 };
    enum {
        IDOK = 1,
        IDCANCEL = 2,
        IDC_MIRROR = 1008,
        IDC_FLIP = 1012,
        IDC_ROTATE_RIGHT = 1013,
        IDC_ROTATE_LEFT = 1014,
        IDC_EDIT_ANGLE = 1018,
        IDC_ROTATE_ANGLE = 1024,
    };

    // layer: the target, may be null.
    CDlgCirCle(QWidget* parent, CutLayer* layer);

    // Brings a running total into -360 ... 360 (both ends included) the way
    // repeated subtraction or addition of 360 would.
    static float NormalizeTotal(float total);

    float m_fAngle = 5.0f;
    float m_fTotalAngle = 0.0f;

signals:
    // The target changed; its new pixels are ready to be shown.
    void targetChanged();

public slots:
    void OnMirror();
    void OnFlip();
    void OnRotateRight();
    void OnRotateLeft();
    void OnRotateAngle();

protected:
    void showEvent(QShowEvent* e) override;
    void accept() override;

private:
    void OnInitDialog();
    // Reads edit 1018 into m_fAngle; a text that is not a number is
    // reported, the edit gets the focus and false is returned.
    bool TransferAngle();
    // Mirror, flip and quarter turns: applied to the target, which becomes
    // the new kept copy.
    void OnKeptAdjustment(LayerAdjustment::Kind kind);

    CutLayer* m_pLayer;
    CutLayer m_kept;
    bool m_bInitialised = false;

    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    QPushButton* m_btnMirror;
    QPushButton* m_btnFlip;
    QPushButton* m_btnRotateRight;
    QPushButton* m_btnRotateLeft;
    QLineEdit* m_editAngle;
    QPushButton* m_btnRotateAngle;
};
