/*
 * Collects the choices for cutting an area into a grid and turns them into rectangles. The
 * controls hold the state: each change runs Update, which reads them through Division and Area,
 * asks the division whether it fits, and shows either the resulting grid or the reason it fails.
 * Rects makes the same checks on its own before it builds the list, so it does not depend on the
 * last Update. The two areas are fixed at construction, and the pixels serve only to leave out
 * blank pieces.
 */
#include "adjust/CDlgDivide.h"

#include "pieces/BlankTiles.h"
#include "ui/TextRoom.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The range has to come before the value: a new spin box ends at 99 and would clamp a larger start
// value, such as 750 for half of a picture 1500 wide.
QSpinBox* pixelBox(QWidget* parent, int minimum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, 1000000);
    box->setValue(value);
    return box;
}

} // namespace

// The pixels are kept as a pointer, not copied, so the image must outlive any call to Rects. It
// may be null; skipping blank pieces is then unavailable.
CDlgDivide::CDlgDivide(QWidget* parent, const Rect& picture, const Rect& layer, const QImage* pixels)
    : CSettingsDialog(parent, tr("等分"))
    , m_picture(picture)
    , m_layer(layer)
    , m_pixels(pixels)
{

    m_byCount = new QRadioButton(tr("按列数和行数"), this);
    m_bySize = new QRadioButton(tr("按块的大小"), this);
    m_columns = pixelBox(this, 1, 2);
    m_rows = pixelBox(this, 1, 2);
    // Half the picture, matching the 2 × 2 default above. A picture one pixel wide would give 1 /
    // 2 = 0, hence the lower limit of 1.
    m_tileWidth = pixelBox(this, 1, std::max(1, picture.Width() / 2));
    m_tileHeight = pixelBox(this, 1, std::max(1, picture.Height() / 2));
    m_wholePicture = new QRadioButton(tr("整张图片"), this);
    m_selectedLayer = new QRadioButton(tr("选定图层的区域"), this);
    m_gutter = pixelBox(this, 0, 0);
    m_margin = pixelBox(this, 0, 0);
    m_gutter->setSuffix(tr(" 像素"));
    m_margin->setSuffix(tr(" 像素"));
    m_overlap = pixelBox(this, 0, 0);
    m_overlapUnit = new QComboBox(this);
    // Percent of a piece's width and height.
    m_overlapUnit->addItems({ tr("像素"), QStringLiteral("%") });
    m_overlapUnit->setMinimumWidth(TextRoom::Width(m_overlapUnit));
    m_edge = new QComboBox(this);
    m_edge->addItems({ tr("保留较小的块"), tr("向内移动，每块都完整") });
    m_skipBlank = new QCheckBox(tr("跳过空白块（只有一种颜色）"), this);
    m_tolerance = new QSpinBox(this);
    m_tolerance->setRange(0, 255);
    m_tolerance->setValue(8);
    m_tolerance->setPrefix(tr("容差 "));
    m_skipBlank->setEnabled(pixels != nullptr);
    m_spread = new QCheckBox(tr("均分（余下的像素逐个分给各列各行，否则归最后一列和最后一行）"), this);
    m_order = new QComboBox(this);
    m_order->addItems({ tr("先行后列（从左到右）"), tr("先列后行（从上到下）"), tr("先行后列（从右到左）") });
    QLabel* status = StatusLine();
    QDialogButtonBox* buttons = Buttons();

    // All four radio buttons have the dialog as parent at this point and would exclude one
    // another; the two groups make them two separate choices.
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->addButton(m_byCount);
    modeGroup->addButton(m_bySize);
    m_byCount->setChecked(true);
    auto* areaGroup = new QButtonGroup(this);
    areaGroup->addButton(m_wholePicture);
    areaGroup->addButton(m_selectedLayer);
    // An empty layer rectangle means there is no layer to divide: its button is disabled and the
    // whole picture is chosen. Otherwise the layer is the starting choice.
    const bool hasLayer = !layer.IsRectEmpty();
    m_selectedLayer->setEnabled(hasLayer);
    (hasLayer ? m_selectedLayer : m_wholePicture)->setChecked(true);

    auto* grid = new QGroupBox(tr("分成"), this);
    auto* gridForm = new QFormLayout(grid);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(m_columns);
    countRow->addWidget(new QLabel(tr("列 ×"), this));
    countRow->addWidget(m_rows);
    countRow->addWidget(new QLabel(tr("行"), this));
    countRow->addStretch();
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_tileWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("×"), this));
    sizeRow->addWidget(m_tileHeight);
    sizeRow->addWidget(new QLabel(tr("像素"), this));
    sizeRow->addStretch();
    gridForm->addRow(m_byCount, countRow);
    gridForm->addRow(m_bySize, sizeRow);

    auto* area = new QGroupBox(tr("范围"), this);
    auto* areaBox = new QHBoxLayout(area);
    areaBox->addWidget(m_wholePicture);
    areaBox->addWidget(m_selectedLayer);
    areaBox->addStretch();

    auto* form = new QFormLayout;
    form->addRow(tr("间距："), m_gutter);
    form->addRow(tr("边距："), m_margin);
    auto* overlapRow = new QHBoxLayout;
    overlapRow->addWidget(m_overlap);
    overlapRow->addWidget(m_overlapUnit);
    overlapRow->addStretch();
    form->addRow(tr("重叠："), overlapRow);
    form->addRow(tr("右边和下边："), m_edge);
    auto* blankRow = new QHBoxLayout;
    blankRow->addWidget(m_skipBlank);
    blankRow->addWidget(m_tolerance);
    blankRow->addStretch();
    form->addRow(tr("顺序："), m_order);

    auto* top = new QVBoxLayout(this);
    top->addWidget(grid);
    top->addWidget(area);
    top->addLayout(form);
    top->addWidget(m_spread);
    top->addLayout(blankRow);
    top->addWidget(status);
    top->addWidget(buttons);

    SetDlgItem(IDC_DIVIDE_BYCOUNT, m_byCount);
    SetDlgItem(IDC_DIVIDE_BYSIZE, m_bySize);
    SetDlgItem(IDC_DIVIDE_COLUMNS, m_columns);
    SetDlgItem(IDC_DIVIDE_ROWS, m_rows);
    SetDlgItem(IDC_DIVIDE_TILEWIDTH, m_tileWidth);
    SetDlgItem(IDC_DIVIDE_TILEHEIGHT, m_tileHeight);
    SetDlgItem(IDC_DIVIDE_PICTURE, m_wholePicture);
    SetDlgItem(IDC_DIVIDE_LAYER, m_selectedLayer);
    SetDlgItem(IDC_DIVIDE_GUTTER, m_gutter);
    SetDlgItem(IDC_DIVIDE_MARGIN, m_margin);
    SetDlgItem(IDC_DIVIDE_SPREAD, m_spread);
    SetDlgItem(IDC_DIVIDE_ORDER, m_order);
    SetDlgItem(IDC_DIVIDE_STATUS, status);
    SetDlgItem(IDC_DIVIDE_OVERLAP, m_overlap);
    SetDlgItem(IDC_DIVIDE_OVERLAPUNIT, m_overlapUnit);
    SetDlgItem(IDC_DIVIDE_EDGE, m_edge);
    SetDlgItem(IDC_DIVIDE_SKIPBLANK, m_skipBlank);
    SetDlgItem(IDC_DIVIDE_TOLERANCE, m_tolerance);

    // Switching a pair makes both of its buttons emit toggled, so Update runs twice. It works from
    // the current state of the controls alone, so repeating it changes nothing.
    for (QRadioButton* b : { m_byCount, m_bySize, m_wholePicture, m_selectedLayer })
        connect(b, &QRadioButton::toggled, this, &CDlgDivide::Update);
    for (QSpinBox* b : { m_columns, m_rows, m_tileWidth, m_tileHeight, m_gutter, m_margin, m_overlap, m_tolerance })
        connect(b, &QSpinBox::valueChanged, this, &CDlgDivide::Update);
    for (QCheckBox* b : { m_spread, m_skipBlank })
        connect(b, &QCheckBox::toggled, this, &CDlgDivide::Update);
    for (QComboBox* b : { m_order, m_overlapUnit, m_edge })
        connect(b, &QComboBox::currentIndexChanged, this, &CDlgDivide::Update);
    // The start values were set before the connections existed, so nothing has yet enabled the
    // right controls or filled the status line.
    Update();
}

// Reads the controls whether or not they are enabled; a box greyed out by Update still passes on
// its value.
GridDivision CDlgDivide::Division() const
{
    GridDivision d = m_bySize->isChecked() ? GridDivision::Tiles(m_tileWidth->value(), m_tileHeight->value())
                                           : GridDivision::Grid(m_columns->value(), m_rows->value());
    d.gutter = m_gutter->value();
    d.margin = m_margin->value();
    // The one overlap box feeds one of two fields, depending on the unit; the other field keeps
    // its default.
    if (m_overlapUnit->currentIndex() == 1)
        d.overlapPercent = m_overlap->value();
    else
        d.overlap = m_overlap->value();
    d.edge = m_edge->currentIndex() == 1 ? GridDivision::Edge::Shift : GridDivision::Edge::Keep;
    d.remainder = m_spread->isChecked() ? GridDivision::Remainder::Spread : GridDivision::Remainder::Last;
    // Must stay in the order of the items added to m_order, since the box's index selects the
    // entry.
    static constexpr GridDivision::Order orders[]
        = { GridDivision::Order::RowsFirst, GridDivision::Order::ColumnsFirst, GridDivision::Order::RightToLeft };
    d.order = orders[std::clamp(m_order->currentIndex(), 0, 2)];
    return d;
}

// The layer's button cannot be checked when the layer is empty, so an empty layer rectangle is not
// returned from here.
Rect CDlgDivide::Area() const
{
    return m_selectedLayer->isChecked() ? m_layer : m_picture;
}

bool CDlgDivide::DividesLayer() const
{
    return m_selectedLayer->isChecked() && m_selectedLayer->isEnabled();
}

// Returns the pieces in the order the division lists its cells. The result is empty when the
// division does not fit, when it has more than kMostLayers cells, and when every piece is skipped
// as blank.
std::vector<Rect> CDlgDivide::Rects() const
{
    const GridDivision d = Division();
    int columns = 0, rows = 0;
    // Checked before Cells builds the list, so a huge grid costs no memory. The cast comes before
    // the product: 100000 × 100000 is 10,000,000,000, more than an int holds.
    if (!d.Fit(Area(), &columns, &rows) || (long long)columns * rows > kMostLayers)
        return {};
    // The null test comes first because the loop below dereferences the pointer whenever this is
    // true.
    const bool skipBlank = m_pixels && m_skipBlank->isChecked();
    std::vector<Rect> rects;
    for (const GridDivision::Cell& cell : d.Cells(Area()))
        if (!skipBlank || !BlankTiles::IsBlank(*m_pixels, cell.rect, m_tolerance->value()))
            rects.push_back(cell.rect);
    return rects;
}

// Brings the enabled states, the overlap limit and the status line into line with the controls. It
// runs after each change, so it only counts the grid and leaves listing the cells and scanning
// pixels to Rects.
void CDlgDivide::Update()
{
    const bool bySize = m_bySize->isChecked();
    m_columns->setEnabled(!bySize);
    m_rows->setEnabled(!bySize);
    m_tileWidth->setEnabled(bySize);
    m_tileHeight->setEnabled(bySize);
    // Tiles of a fixed size leave the last column and row smaller: nothing to spread.
    m_spread->setEnabled(!bySize);
    // Only tiles of a fixed size can end inside the area.
    m_edge->setEnabled(bySize);
    m_tolerance->setEnabled(m_skipBlank->isChecked() && m_skipBlank->isEnabled());
    // Has to come before Division reads the box. Switching from 250 pixels to percent cuts the
    // value to 99, which emits valueChanged and runs Update once more inside this call; the inner
    // run sets the same limit and so ends there. Switching back to pixels leaves 99.
    m_overlap->setMaximum(m_overlapUnit->currentIndex() == 1 ? 99 : 1000000);

    const Rect area = Area();
    int columns = 0, rows = 0;
    QString why;
    bool ok = Division().Fit(area, &columns, &rows, &why);
    // Counts grid cells, as the limit in Rects does, before any blank ones are left out: 4 columns
    // and 3 rows count as 12.
    const long long count = (long long)columns * rows;
    // Columns and rows are counted apart: English says "1 column × 2 rows".
    const QString grid = tr("%1 × %2").arg(tr("%n 列", nullptr, columns), tr("%n 行", nullptr, rows));
    if (ok && count > kMostLayers) {
        const int form = int(std::min<long long>(count, INT_MAX)); // the count may pass an int: picks the English form only
        why = tr("%1 = %2 个图层，太多了（最多 %3 个）", nullptr, form)
                  .arg(grid)
                  .arg(count)
                  .arg(kMostLayers);
        // Too many pieces is treated like a division that does not fit: the status gets the reason
        // in place of the grid.
        ok = false;
    }
    // Narrowing the count to int happens only when ok is true, that is, after the count has passed
    // the kMostLayers limit.
    ShowOutcome(ok, ok ? tr("%1 × %2 像素的区域分成 %3，共 %n 个图层", nullptr, int(count))
                             .arg(area.Width())
                             .arg(area.Height())
                             .arg(grid)
                       : why);
}
