#pragma once

#include "doc/CutLayer.h"
#include "ui/CDialog.h"

class QLineEdit;
class QPushButton;
class QSlider;

// The brightness/contrast dialog. It changes its target in place while it
// is open: every change recomputes the target from the copy kept when the
// dialog opened (contrast first, then brightness), records it as the
// target's adjustment and announces the change. Putting the target back on
// Cancel is the caller's business.
class CDlgDealImg : public CDialog {
    Q_OBJECT
public:
    enum { IDD = 135 };
    enum {
        IDOK = 1,
        IDCANCEL = 2,
        IDC_SLIDER_BRIGHTNESS = 1006,
        IDC_EDIT_BRIGHTNESS = 1007,
        IDC_SLIDER_CONTRAST = 1010,
        IDC_EDIT_CONTRAST = 1011,
    };

    // layer: the target, may be null.
    CDlgDealImg(QWidget* parent, CutLayer* layer);

    int m_nBrightness = 0;
    int m_nContrast = 0;

signals:
    // The target changed; its new pixels are ready to be shown.
    void targetChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void accept() override;

private:
    void OnInitDialog();
    void OnHScroll(QSlider* slider);
    void OnEnChangeValue();

    CutLayer* m_pLayer;
    CutLayer m_kept;
    bool m_bInitialised = false;

    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    QSlider* m_sliderBrightness;
    QLineEdit* m_editBrightness;
    QSlider* m_sliderContrast;
    QLineEdit* m_editContrast;
};
