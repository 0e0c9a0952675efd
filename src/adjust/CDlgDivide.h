#pragma once

#include "pieces/GridDivision.h"
#include "base/Rect.h"
#include "ui/CSettingsDialog.h"

class QButtonGroup;
class QImage;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

// 等分: how to divide the whole picture, or the selected layer's rectangle,
// into layers: C columns x R rows or tiles of W x H, with a gutter between
// the pieces and a margin inside the area, the remainder to the last
// column and row or spread (均分), and the order the layers come in;
// neighbours may overlap instead (pixels or percent of a piece), the last
// tiles be shifted inward to be whole, and blank pieces be left out. The
// count of layers the settings make is shown as they change; OK is offered
// only when they make some.
class CDlgDivide : public CSettingsDialog {
    Q_OBJECT
public:
    enum {
        IDC_DIVIDE_BYCOUNT = 1201,
        IDC_DIVIDE_BYSIZE = 1202,
        IDC_DIVIDE_COLUMNS = 1203,
        IDC_DIVIDE_ROWS = 1204,
        IDC_DIVIDE_TILEWIDTH = 1205,
        IDC_DIVIDE_TILEHEIGHT = 1206,
        IDC_DIVIDE_PICTURE = 1207,
        IDC_DIVIDE_LAYER = 1208,
        IDC_DIVIDE_GUTTER = 1209,
        IDC_DIVIDE_MARGIN = 1210,
        IDC_DIVIDE_SPREAD = 1211,
        IDC_DIVIDE_ORDER = 1212,
        IDC_DIVIDE_STATUS = 1213,
        IDC_DIVIDE_OVERLAP = 1214,
        IDC_DIVIDE_OVERLAPUNIT = 1215,
        IDC_DIVIDE_EDGE = 1216,
        IDC_DIVIDE_SKIPBLANK = 1217,
        IDC_DIVIDE_TOLERANCE = 1218,
    };
    // More layers than this at once would bury the window; korvel-cut
    // takes larger grids.
    static constexpr long long kMostLayers = 10000;

    // picture: the whole picture's rectangle; layer: the selected layer's
    // (empty when none is selected, which leaves only the whole picture).
    // pixels (may be null): the picture, for leaving out blank pieces.
    CDlgDivide(QWidget* parent, const Rect& picture, const Rect& layer, const QImage* pixels = nullptr);

    GridDivision Division() const;
    // The rectangle divided: the picture's or the selected layer's.
    Rect Area() const;
    // True when the selected layer is divided (its parts replace it).
    bool DividesLayer() const;
    // The layers the settings make, in their order (empty when they make
    // none), without the blank ones when they are to be left out.
    std::vector<Rect> Rects() const;

private:
    void Update();

    Rect m_picture;
    Rect m_layer;
    QRadioButton* m_byCount;
    QRadioButton* m_bySize;
    QSpinBox* m_columns;
    QSpinBox* m_rows;
    QSpinBox* m_tileWidth;
    QSpinBox* m_tileHeight;
    QRadioButton* m_wholePicture;
    QRadioButton* m_selectedLayer;
    QSpinBox* m_gutter;
    QSpinBox* m_margin;
    QSpinBox* m_overlap;
    QComboBox* m_overlapUnit;
    QComboBox* m_edge;
    QCheckBox* m_skipBlank;
    QSpinBox* m_tolerance;
    const QImage* m_pixels;
    QCheckBox* m_spread;
    QComboBox* m_order;
};
