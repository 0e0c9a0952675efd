#pragma once

#include "image/Picture.h"

#include "ui/CDialog.h"

class CKorvelView;
class QLineEdit;
class QPushButton;
class QSlider;
struct CutLayer;

// The brightness/contrast dialog. It changes its target in place while it
// is open: every change recomputes the target from the copy kept when the
// dialog opened (contrast first, then brightness) and asks the view for a
// repaint. Putting the target back on Cancel is the caller's business.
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

    // view: parent and receiver of the repaint requests (may be null in
    // which case nothing is posted); layer: the target, may be null.
    CDlgDealImg(CKorvelView* view, CutLayer* layer);

    int m_nBrightness = 0;
    int m_nContrast = 0;

protected:
    void showEvent(QShowEvent* e) override;
    void accept() override;

private:
    void OnInitDialog();
    void OnHScroll(QSlider* slider);
    void OnEnChangeValue();
    void PostRefresh();

    CKorvelView* m_pView;
    CutLayer* m_pLayer;
    Picture m_imgSource;
    bool m_bInitialised = false;

    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    QSlider* m_sliderBrightness;
    QLineEdit* m_editBrightness;
    QSlider* m_sliderContrast;
    QLineEdit* m_editContrast;
};
