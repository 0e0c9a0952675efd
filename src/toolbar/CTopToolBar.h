#pragma once

#include <QToolBar>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The main window's only toolbar: the selection style, the width and height
// that go with it, and the open and save buttons. The fixed-aspect and the
// fixed-size styles each remember their own pair of values.
class CTopToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CTopToolBar(QWidget* parent = nullptr);

    // The combo's current index (a SelectionRule::Style), asked afresh on
    // every call.
    int GetSelStyle() const;
    // The remembered value of the current style; 1 for any other style.
    int GetSelWidth() const;
    int GetSelHeight() const;

    QComboBox* StyleCombo() const { return m_wndStyleCombo; }
    QLineEdit* WidthEdit() const { return m_wndWidthEdit; }
    QLineEdit* HeightEdit() const { return m_wndHeightEdit; }
    QPushButton* OpenButton() const { return m_wndOpenButton; }
    QPushButton* SaveButton() const { return m_wndSaveButton; }
    // "编辑图层": the edit mode's button, pressed while the mode is on.
    QPushButton* EditButton() const { return m_wndEditButton; }
    bool GetEditMode() const;
    void SetEditMode(bool on);

signals:
    // The two push buttons: File > Open and File > Save.
    void openRequested();
    void saveRequested();
    // The edit mode's button was pressed or released by the user.
    void editModeToggled(bool on);

private:
    void OnSelStyleChange();
    void OnSelWidthChange();
    void OnSelHeightChange();
    // Both directions of the exchange between the members and the two
    // fields. Reading stops at the first field that holds no integer: the
    // user is prompted, the field gets the focus and its member is kept.
    bool UpdateData(bool saveAndValidate);
    bool ReadField(QLineEdit* edit, int* value);

    QComboBox* m_wndStyleCombo = nullptr;
    QLabel* m_wndStyleLabel = nullptr;
    QLabel* m_wndWidthLabel = nullptr;
    QLabel* m_wndHeightLabel = nullptr;
    QLabel* m_wndSpacer = nullptr;
    QLineEdit* m_wndWidthEdit = nullptr;
    QLineEdit* m_wndHeightEdit = nullptr;
    QPushButton* m_wndOpenButton = nullptr;
    QPushButton* m_wndSaveButton = nullptr;
    QPushButton* m_wndEditButton = nullptr;

    int m_nRatioW = 1;
    int m_nRatioH = 1;
    int m_nFixedW = 1;
    int m_nFixedH = 1;
    int m_nEditW = 1;
    int m_nEditH = 1;
};
