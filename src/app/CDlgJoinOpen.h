#pragma once

#include "image/PictureStrip.h"
#include "ui/CDialog.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// "拼接打开": the pictures to open as one, in the order they are joined,
// and how they meet. Pictures chosen together come in by name, numbers in
// names counted as numbers (page2 before page10); a folder brings its
// pictures in that order; the order can then be changed by hand.
class CDlgJoinOpen : public CDialog {
    Q_OBJECT
public:
    enum {
        IDC_JOIN_LIST = 1101,
        IDC_JOIN_ADDFILES = 1102,
        IDC_JOIN_ADDFOLDER = 1103,
        IDC_JOIN_UP = 1104,
        IDC_JOIN_DOWN = 1105,
        IDC_JOIN_REMOVE = 1106,
        IDC_JOIN_DIRECTION = 1107,
        IDC_JOIN_ALIGN = 1108,
        IDC_JOIN_COUNT = 1109,
    };

    explicit CDlgJoinOpen(QWidget* parent = nullptr);

    // Adds pictures after those listed: files sorted by name as above, a
    // folder or a .txt list as PictureStrip::ExpandPages reads it. False,
    // with a message box, when a folder holds no picture or a list cannot
    // be read (nothing is added then).
    bool AddPages(const QStringList& paths);
    QStringList Pages() const;
    PictureStrip::Settings Settings() const;

private:
    void ChooseFiles();
    void ChooseFolder();
    void Move(int by);
    void RemoveSelected();
    void Update();

    QListWidget* m_list = nullptr;
    QComboBox* m_direction = nullptr;
    QComboBox* m_align = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_ok = nullptr;
};
