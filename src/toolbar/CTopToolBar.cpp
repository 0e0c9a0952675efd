/*
 * Builds the selection toolbar and keeps its numbers in step with two text fields. Values pass
 * through a pair of edit members: a change in a field is read into them and then copied to the
 * pair of the current style, while a change of style loads that style's pair into them and writes
 * it back to the fields. The getters answer from the remembered pairs and don't parse the fields.
 * The three buttons only forward their clicks as signals.
 */
#include "toolbar/CTopToolBar.h"

#include "doc/SelectionRule.h"
#include "ui/TextRoom.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Average character width of a 10-point sans-serif face: the unit the
// control widths are measured in, so the bar keeps its proportions whatever
// face the interface texts end up in.
int AverageCharWidth()
{
    QFont font(QStringLiteral("Sans Serif"), 10);
    const QFontMetrics fm(font);
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    // Adding 13, half of 26, rounds the average to the nearest pixel: 190 gives 203 / 26 = 7, and
    // 195 gives 208 / 26 = 8. The floor of 4 keeps controls usable with a tiny font.
    return qMax(4, (fm.horizontalAdvance(latin) + 13) / 26);
}

QLabel* MakeLabel(const QString& text, int width, Qt::Alignment align, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setFixedWidth(width);
    return label;
}

QLineEdit* MakeNumberField(int width, QWidget* parent)
{
    auto* edit = new QLineEdit(QStringLiteral("1"), parent);
    // Digits only: no sign, so no negative number can be typed; 0 is fine.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setFixedWidth(width);
    // Matches the initial normal style, in which the numbers are not used. OnSelStyleChange
    // unlocks the fields, but it is not connected yet when the combo is first set.
    edit->setReadOnly(true);
    return edit;
}

// The blank button the bar keeps between some of its controls.
QWidget* MakeGap(QWidget* parent)
{
    auto* gap = new QWidget(parent);
    gap->setFixedSize(32, 8);
    return gap;
}

} // namespace

CTopToolBar::CTopToolBar(QWidget* parent)
    : QToolBar(parent)
{
    // QMainWindow's saveState and restoreState recognise a toolbar by this name, so it should stay
    // the same.
    setObjectName(QStringLiteral("TopToolBar"));
    setAllowedAreas(Qt::AllToolBarAreas);
    setMovable(true);
    setFloatable(true);

    const int ac = AverageCharWidth();
    const Qt::Alignment right = Qt::AlignRight;

    m_wndStyleLabel = MakeLabel(tr("样式："), 8 * ac, right, this);
    m_wndStyleCombo = new QComboBox(this);
    // The order of the entries must follow the SelectionRule values, because GetSelStyle returns
    // the index itself and it is compared with them.
    m_wndStyleCombo->addItems(
        { tr("正常"), tr("固定长宽比"), tr("固定大小") });
    m_wndStyleCombo->setCurrentIndex(SelectionRule::SEL_NORMAL);
    m_wndStyleCombo->setFixedWidth(std::max(16 * ac, TextRoom::Width(m_wndStyleCombo)));
    m_wndWidthLabel = MakeLabel(tr("宽度 "), 8 * ac, right, this);
    m_wndWidthEdit = MakeNumberField(8 * ac, this);
    m_wndHeightLabel = MakeLabel(tr("高度 "), 8 * ac, right, this);
    m_wndHeightEdit = MakeNumberField(8 * ac, this);
    m_wndOpenButton = new QPushButton(tr("导入图片"), this);
    m_wndOpenButton->setFixedWidth(std::max(16 * ac, TextRoom::Width(m_wndOpenButton)));
    // Reachable with Tab, but a click leaves the keyboard focus where it was.
    m_wndOpenButton->setFocusPolicy(Qt::TabFocus);
    m_wndSaveButton = new QPushButton(tr("保存切割图片"), this);
    m_wndSaveButton->setFixedWidth(std::max(16 * ac, TextRoom::Width(m_wndSaveButton)));
    m_wndSaveButton->setFocusPolicy(Qt::TabFocus);
    m_wndEditButton = new QPushButton(tr("编辑图层"), this);
    m_wndEditButton->setCheckable(true);
    m_wndEditButton->setFixedWidth(std::max(16 * ac, TextRoom::Width(m_wndEditButton)));
    m_wndEditButton->setFocusPolicy(Qt::TabFocus);
    m_wndEditButton->setToolTip(tr("编辑图层 (E)"));
    // Blank room at the end of the bar, up to 400 pixels; it gives way
    // before any control has to go into the overflow menu.
    m_wndSpacer = new QLabel(QStringLiteral(" "), this);
    m_wndSpacer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_wndSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_wndSpacer->setMaximumWidth(400);

    addWidget(m_wndStyleLabel);
    addWidget(m_wndStyleCombo);
    addWidget(m_wndWidthLabel);
    addWidget(m_wndWidthEdit);
    addWidget(m_wndHeightLabel);
    addWidget(m_wndHeightEdit);
    addWidget(MakeGap(this));
    addWidget(m_wndOpenButton);
    addWidget(MakeGap(this));
    addWidget(m_wndSaveButton);
    addWidget(MakeGap(this));
    addWidget(m_wndEditButton);
    addWidget(MakeGap(this));
    addWidget(m_wndSpacer);

    connect(m_wndStyleCombo, &QComboBox::currentIndexChanged, this, &CTopToolBar::OnSelStyleChange);
    connect(m_wndWidthEdit, &QLineEdit::textChanged, this, &CTopToolBar::OnSelWidthChange);
    connect(m_wndHeightEdit, &QLineEdit::textChanged, this, &CTopToolBar::OnSelHeightChange);
    connect(m_wndOpenButton, &QPushButton::clicked, this, &CTopToolBar::openRequested);
    connect(m_wndSaveButton, &QPushButton::clicked, this, &CTopToolBar::saveRequested);
    // The clicked signal carries the new checked state and comes from the user only; SetEditMode
    // uses setChecked, which does not emit it, so setting the mode from code causes no echo.
    connect(m_wndEditButton, &QPushButton::clicked, this, &CTopToolBar::editModeToggled);

    UpdateData(false);
}

int CTopToolBar::GetSelStyle() const
{
    return m_wndStyleCombo->currentIndex();
}

bool CTopToolBar::GetEditMode() const
{
    return m_wndEditButton->isChecked();
}

void CTopToolBar::SetEditMode(bool on)
{
    m_wndEditButton->setChecked(on);
}

int CTopToolBar::GetSelWidth() const
{
    switch (GetSelStyle()) {
    case SelectionRule::SEL_FIXED_RATIO:
        return m_nRatioW;
    case SelectionRule::SEL_FIXED_SIZE:
        return m_nFixedW;
    default:
        // The normal style has no pair of its own, so the number still displayed in the locked
        // field is not returned.
        return 1;
    }
}

int CTopToolBar::GetSelHeight() const
{
    switch (GetSelStyle()) {
    case SelectionRule::SEL_FIXED_RATIO:
        return m_nRatioH;
    case SelectionRule::SEL_FIXED_SIZE:
        return m_nFixedH;
    default:
        return 1;
    }
}

void CTopToolBar::OnSelStyleChange()
{
    // The combo already holds the new style here, so the old style's numbers go only into the edit
    // members, not into a pair. Going from ratio 4:3 to a fixed size of 800 x 600 reads 4 and 3,
    // then replaces them with 800 and 600. A failed read does not stop the switch.
    UpdateData(true);
    const int s = GetSelStyle();
    m_wndWidthEdit->setReadOnly(s == SelectionRule::SEL_NORMAL);
    m_wndHeightEdit->setReadOnly(s == SelectionRule::SEL_NORMAL);
    if (s == SelectionRule::SEL_FIXED_RATIO) {
        m_nEditW = m_nRatioW;
        m_nEditH = m_nRatioH;
    } else if (s == SelectionRule::SEL_FIXED_SIZE) {
        m_nEditW = m_nFixedW;
        m_nEditH = m_nFixedH;
    }
    // For the normal style the edit members were not reloaded, so the last numbers stay on view,
    // and a field left empty gets its last valid number back.
    UpdateData(false);
}

void CTopToolBar::OnSelWidthChange()
{
    // Runs on each keystroke. If the field can't be read, the edit member is unchanged and the
    // pair simply receives its old value again.
    UpdateData(true);
    const int s = GetSelStyle();
    if (s == SelectionRule::SEL_FIXED_RATIO)
        m_nRatioW = m_nEditW;
    else if (s == SelectionRule::SEL_FIXED_SIZE)
        m_nFixedW = m_nEditW;
}

void CTopToolBar::OnSelHeightChange()
{
    UpdateData(true);
    const int s = GetSelStyle();
    if (s == SelectionRule::SEL_FIXED_RATIO)
        m_nRatioH = m_nEditH;
    else if (s == SelectionRule::SEL_FIXED_SIZE)
        m_nFixedH = m_nEditH;
}

bool CTopToolBar::UpdateData(bool saveAndValidate)
{
    // The width comes first, and a failure there leaves the height unread, so the user sees one
    // prompt at a time.
    if (saveAndValidate)
        return ReadField(m_wndWidthEdit, &m_nEditW) && ReadField(m_wndHeightEdit, &m_nEditH);

    // Writing the members never counts as the user's change.
    const QSignalBlocker blockWidth(m_wndWidthEdit);
    const QSignalBlocker blockHeight(m_wndHeightEdit);
    m_wndWidthEdit->setText(QString::number(m_nEditW));
    m_wndHeightEdit->setText(QString::number(m_nEditH));
    return true;
}

bool CTopToolBar::ReadField(QLineEdit* edit, int* value)
{
    bool ok = false;
    // Typed values range from 0 to 2147483647, and "007" gives 7. The validator lets through an
    // empty field and 2147483648, and both fail here.
    const int number = edit->text().trimmed().toInt(&ok);
    if (ok) {
        *value = number;
        return true;
    }
    // Empty, or too long to be an int: the member keeps its value.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvel"), tr("请输入一个整数。"),
        QMessageBox::Ok, this);
    box.exec();
    edit->setFocus(Qt::OtherFocusReason);
    return false;
}
