/*
 * Lets the user set up a search for pieces and repeats it in the background after each change. A
 * change marks a search as pending and restarts a short timer; when that fires, StartSearch hands
 * copies of the inputs to Search on a worker thread, and OnSearchFinished takes the outcome back
 * on the GUI thread. Only one search runs at a time, and m_pending remembers that the settings
 * have moved on since the last start. m_loading mutes the change handlers while code, not the
 * user, fills the controls.
 */
#include "adjust/CDlgDetect.h"

#include "image/DetailSource.h"
#include "detect/PieceDetector.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

using Mode = DetectSettings::Mode;
using Direction = DetectSettings::Direction;

// Indexed by the mode box's position, so the order must match the items added to m_mode: index 0
// is Photos, 2 is Objects.
constexpr Mode kModes[] = { Mode::Photos, Mode::Bands, Mode::Objects };
// Each change starts the wait again: a drag that reports a value every 20 ms leads to one search,
// 80 ms after the last report.
constexpr int kSettleMs = 80;

} // namespace

CDlgDetect::CDlgDetect(QWidget* parent, const QImage& picture)
    : CDialog(parent)
    , m_picture(picture)
{
    setWindowTitle(tr("自动检测"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_mode = new QComboBox(this);
    m_mode->addItems({ tr("照片"), tr("条带"), tr("对象") });
    m_sensitivity = new QSlider(Qt::Horizontal, this);
    m_sensitivity->setRange(0, 100);
    m_sensitivity->setPageStep(10);
    m_sensitivityValue = new QLabel(this);
    // Reserves room for the widest value, so the slider beside it keeps its length when the number
    // gains a digit.
    m_sensitivityValue->setMinimumWidth(m_sensitivityValue->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    m_minSize = new QDoubleSpinBox(this);
    m_minSize->setRange(0, 50);
    m_minSize->setDecimals(1);
    m_minSize->setSingleStep(0.5);
    m_minSize->setSuffix(QStringLiteral(" %"));
    m_padding = new QSpinBox(this);
    m_padding->setRange(-10000, 10000);
    m_gap = new QSpinBox(this);
    m_gap->setRange(0, 100000);
    m_target = new QSpinBox(this);
    m_target->setRange(0, 1000000000);
    m_target->setSingleStep(100);
    // A spin box shows this text in place of its minimum, so 0 reads as "no limit".
    m_target->setSpecialValueText(tr("不限"));
    m_direction = new QComboBox(this);
    m_direction->addItems({ tr("横向切线（条带上下排列）"), tr("纵向切线（条带左右排列）") });
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    // Room for three lines, so a short message followed by warnings does not push the layout
    // about.
    m_status->setMinimumHeight(m_status->fontMetrics().lineSpacing() * 3);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ok = new QPushButton(tr("确定"), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(tr("取消"), this);

    SetDlgItem(IDOK, m_ok);
    SetDlgItem(IDCANCEL, cancel);
    SetDlgItem(IDC_DETECT_MODE, m_mode);
    SetDlgItem(IDC_DETECT_SENSITIVITY, m_sensitivity);
    SetDlgItem(IDC_DETECT_MINSIZE, m_minSize);
    SetDlgItem(IDC_DETECT_PADDING, m_padding);
    SetDlgItem(IDC_DETECT_GAP, m_gap);
    SetDlgItem(IDC_DETECT_TARGET, m_target);
    SetDlgItem(IDC_DETECT_DIRECTION, m_direction);
    SetDlgItem(IDC_DETECT_STATUS, m_status);

    auto* sensitivityRow = new QHBoxLayout;
    sensitivityRow->addWidget(m_sensitivity, 1);
    sensitivityRow->addWidget(m_sensitivityValue);
    auto* form = new QFormLayout;
    form->addRow(tr("查找："), m_mode);
    form->addRow(tr("灵敏度："), sensitivityRow);
    form->addRow(tr("最小尺寸（占短边）："), m_minSize);
    form->addRow(tr("边距（像素）："), m_padding);
    form->addRow(tr("合并间距（像素）："), m_gap);
    form->addRow(tr("目标高度（像素）："), m_target);
    form->addRow(tr("切线方向："), m_direction);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(m_status);
    top->addLayout(buttons);
    setMinimumWidth(sizeHint().width() + fontMetrics().averageCharWidth() * 8);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &CDlgDetect::OnModeChanged);
    // The label changes even while m_loading mutes OnSettingsChanged, so it is also right after
    // SetSettings. Index 1 stands for columns, where the target is a width.
    connect(m_direction, &QComboBox::currentIndexChanged, this, [this, form](int index) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(m_target)))
            label->setText(index == 1 ? tr("目标宽度（像素）：") : tr("目标高度（像素）："));
        OnSettingsChanged();
    });
    connect(m_sensitivity, &QSlider::valueChanged, this, [this](int value) {
        m_sensitivityValue->setNum(value);
        OnSettingsChanged();
    });
    connect(m_minSize, &QDoubleSpinBox::valueChanged, this, &CDlgDetect::OnSettingsChanged);
    for (QSpinBox* box : { m_padding, m_gap, m_target })
        connect(box, &QSpinBox::valueChanged, this, &CDlgDetect::OnSettingsChanged);

    // Single shot, because a repeating timer would go on starting searches with unchanged
    // settings.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &CDlgDetect::StartSearch);
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &CDlgDetect::OnSearchFinished);

    // A sheet with transparency is most likely sprites: look for objects.
    m_seeThrough = PieceDetector::SeeThrough(m_picture);
    DetectSettings first;
    if (m_seeThrough)
        first.mode = DetectSettings::Mode::Objects;
    SetSettings(first);
}

// Closing during a search blocks until the worker returns, as a function started this way by
// QtConcurrent::run cannot be cancelled.
CDlgDetect::~CDlgDetect()
{
    // The search holds its own copies, but nothing it does should outlive
    // the dialog that asked for it.
    m_watcher.waitForFinished();
}

DetectSettings CDlgDetect::Settings() const
{
    DetectSettings s;
    // A combo box without a selection has index -1; the clamp turns that into the first mode.
    s.mode = kModes[std::clamp(m_mode->currentIndex(), 0, 2)];
    s.sensitivity = m_sensitivity->value();
    // The box shows percent, the settings hold a fraction: 2.5 % becomes 0.025.
    s.minSize = m_minSize->value() / 100.0;
    s.padding = m_padding->value();
    s.gap = m_gap->value();
    s.targetLength = m_target->value();
    s.direction = m_direction->currentIndex() == 1 ? Direction::Columns : Direction::Rows;
    return s;
}

// Fills all controls silently, then reports one change. Without m_loading, setting the mode would
// run OnModeChanged and start from that mode's default minimum size. Values outside a control's
// range are clamped by it, so Settings may return something other than what was passed in.
void CDlgDetect::SetSettings(const DetectSettings& settings)
{
    m_loading = true;
    m_mode->setCurrentIndex(int(std::find(std::begin(kModes), std::end(kModes), settings.mode) - std::begin(kModes)));
    m_sensitivity->setValue(settings.sensitivity);
    // Set directly because the slider emits nothing when its value stays the same: a sensitivity
    // of 0 on a new slider would leave the label empty.
    m_sensitivityValue->setNum(m_sensitivity->value());
    // The box keeps one decimal, so 0.0123 is shown as 1.2 % and read back as 0.012.
    m_minSize->setValue(settings.EffectiveMinSize() * 100.0);
    m_padding->setValue(settings.padding);
    m_gap->setValue(settings.gap);
    m_target->setValue(settings.targetLength);
    m_direction->setCurrentIndex(settings.direction == Direction::Columns ? 1 : 0);
    m_loading = false;
    OnSettingsChanged();
}

// Switching the mode replaces the minimum size, including one the user typed. The guard lets the
// single OnSettingsChanged at the end cover both changes.
void CDlgDetect::OnModeChanged()
{
    if (m_loading)
        return;
    // Each kind of piece has its own idea of a speck.
    m_loading = true;
    m_minSize->setValue(DetectSettings::DefaultMinSize(Settings().mode) * 100.0);
    m_loading = false;
    OnSettingsChanged();
}

void CDlgDetect::OnSettingsChanged()
{
    if (m_loading)
        return;
    // Set now rather than when the timer fires, so IsSearching is true and OK is disabled during
    // the wait as well.
    m_pending = true;
    m_settle.start();
    UpdateControls();
}

void CDlgDetect::StartSearch()
{
    // m_pending stays true on this path, and that is what tells OnSearchFinished to start again.
    if (m_watcher.isRunning())
        return; // OnSearchFinished starts the next one
    m_pending = false;
    // The arguments are copied for the worker; QImage shares its pixels, so the copies are cheap.
    // m_reduced is null until a search has delivered it.
    m_watcher.setFuture(QtConcurrent::run(&CDlgDetect::Search, m_picture, m_seeThrough, m_reduced, Settings()));
    UpdateControls();
}

// Runs on a worker thread, so it is static and touches no member or widget: everything comes in as
// arguments and goes back in the Outcome.
CDlgDetect::Outcome CDlgDetect::Search(const QImage& picture, bool seeThrough, const QImage& reduced, const DetectSettings& settings)
{
    Outcome out;
    out.reduced = reduced;
    if (out.reduced.isNull() && !picture.isNull()) {
        const int d = PieceDetector::AutoReduction(picture.size());
        out.reduced = PieceDetector::Reduced(picture, d, seeThrough);
        if (out.reduced.isNull()) {
            out.result.error = tr("内存不足，无法缩小图片来查找");
            return out;
        }
    }
    if (picture.isNull()) {
        out.result.error = tr("没有图片");
        return out;
    }
    out.result = PieceDetector::Find(out.reduced, PieceDetector::DetailOf(picture, seeThrough), settings);
    return out;
}

void CDlgDetect::OnSearchFinished()
{
    Outcome outcome = m_watcher.result();
    // If the reduction failed this stays null, and the next search tries to make it again.
    if (m_reduced.isNull())
        m_reduced = outcome.reduced;
    m_result = std::move(outcome.result);
    // A timer still running will start the search itself, with settings that may yet change. If it
    // fired during the search, StartSearch turned back, and the search has to be started here.
    if (m_pending && !m_settle.isActive())
        StartSearch();
    UpdateControls();
    emit piecesChanged();
}

void CDlgDetect::UpdateControls()
{
    const Mode mode = Settings().mode;
    m_padding->setEnabled(mode != Mode::Bands);
    m_gap->setEnabled(mode == Mode::Objects);
    m_target->setEnabled(mode == Mode::Bands);
    m_direction->setEnabled(mode == Mode::Bands);

    const bool searching = IsSearching();
    m_ok->setEnabled(!searching && m_result.ok);
    QString text;
    // Shown only while there is nothing earlier to show; during later searches the previous count
    // stays in place.
    if (searching && m_result.pieces.empty() && m_result.error.isEmpty())
        text = tr("正在查找……");
    else if (!m_result.ok && !m_result.error.isEmpty())
        text = m_result.error;
    else
        text = tr("找到 %n 个图层", nullptr, int(m_result.pieces.size()));
    for (const QString& warning : m_result.warnings)
        text += QLatin1Char('\n') + warning;
    m_status->setText(text);
}
