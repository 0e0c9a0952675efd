#pragma once

#include "pieces/tiles/PrintTiles.h"
#include "ui/CSettingsDialog.h"

#include <QCoreApplication>

class CKorvelDoc;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

// 打印拼贴: the paper, overlap, marks and print resolution for printing the
// picture (or the selected layer's part) over several sheets, and the PDF
// to write.
class CDlgPrintTiles : public CSettingsDialog {
    Q_OBJECT
public:
    enum {
        IDC_PRINT_PAPER = 1401,
        IDC_PRINT_LANDSCAPE = 1402,
        IDC_PRINT_OVERLAP = 1403,
        IDC_PRINT_MARKS = 1404,
        IDC_PRINT_DPI = 1405,
        IDC_PRINT_LAYER = 1406,
        IDC_PRINT_FILE = 1407,
        IDC_PRINT_BROWSE = 1408,
        IDC_PRINT_STATUS = 1409,
    };

    // picture: the whole picture's rectangle; layer: the selected layer's
    // (empty: none); dpi: the picture's own.
    CDlgPrintTiles(QWidget* parent, const Rect& picture, const Rect& layer, double dpi, const QString& file);

    PrintTiles::Settings Settings() const;
    QString File() const;

private:
    void Update();

    Rect m_picture;
    Rect m_layer;
    QComboBox* m_paper;
    QCheckBox* m_landscape;
    QDoubleSpinBox* m_overlap;
    QCheckBox* m_marks;
    QDoubleSpinBox* m_dpi;
    QCheckBox* m_onlyLayer;
    QLineEdit* m_file;
};

// 文件 › 打印拼贴...: writes the document's picture as it stands in the
// window (its adjustments included), or the selected layer's part of it,
// as a PDF of printed sheets with an overview page first.
class PrintTilesCommand {
    Q_DECLARE_TR_FUNCTIONS(PrintTilesCommand)

public:
    static void Run(QWidget* parent, CKorvelDoc* doc);
};
