#pragma once

#include "codec/PictureHeader.h"
#include "pieces/tiles/Pyramid.h"
#include "ui/CSettingsDialog.h"

#include <QCoreApplication>

class CKorvelDoc;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// 导出金字塔: where and how the document's picture is written as a
// zoomable pyramid (Deep Zoom, IIIF or XYZ tiles with a viewer page). With
// JPEG tiles the deepest level may be copied from the picture's blocks
// where its tiles lie on them; the status line says whether they will.
class CDlgPyramid : public CSettingsDialog {
    Q_OBJECT
public:
    enum {
        IDC_PYRAMID_LAYOUT = 1301,
        IDC_PYRAMID_TILE = 1302,
        IDC_PYRAMID_OVERLAP = 1303,
        IDC_PYRAMID_FORMAT = 1304,
        IDC_PYRAMID_QUALITY = 1305,
        IDC_PYRAMID_FOLDER = 1306,
        IDC_PYRAMID_BROWSE = 1307,
        IDC_PYRAMID_NAME = 1308,
        IDC_PYRAMID_STATUS = 1309,
        IDC_PYRAMID_LOSSLESS = 1310,
    };

    // picture: the file the pyramid is made from; size: its pixels.
    CDlgPyramid(QWidget* parent, const QString& picture, QSize size);

    Pyramid::Settings Settings() const;

private:
    void Update();

    QSize m_size;
    QComboBox* m_layout;
    QSpinBox* m_tile;
    QSpinBox* m_overlap;
    QComboBox* m_format;
    QSpinBox* m_quality;
    QCheckBox* m_lossless;
    PictureHeader m_header; // the picture's file, read when the dialog opens
    QLineEdit* m_folder;
    QLineEdit* m_name;
};

// 文件 › 导出金字塔...: asks the settings, then writes the pyramid of the
// document's picture file (read from the disk, as korvel-cut --pyramid
// does; adjustments made in the window are not in it) with a progress
// dialog that can stop it, and says what it wrote.
class PyramidCommand {
    Q_DECLARE_TR_FUNCTIONS(PyramidCommand)

public:
    static void Run(QWidget* parent, CKorvelDoc* doc);
};
