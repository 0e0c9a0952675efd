/*
 * Collects the settings of an export: folder, name, start number, digits, format, trimming, scales
 * and manifest. UpdateData carries them between members and controls: false writes the members
 * out, true reads the controls back. The first showEvent fills the fields; OfferRemember and
 * SetPreview can add a checkbox and a list of planned files at the bottom. An edit that shapes the
 * file names reruns UpdateExample and, once SetPreview was called, UpdateFileList. accept closes
 * the dialog only when scales, folder and start number all pass.
 */
#include "export/CDlgSave.h"

#include "pieces/ExportNaming.h"
#include "pieces/NameTemplate.h"
#include "doc/SaveFolders.h"
#include "export/SaveFormatBox.h"
#include "ui/DialogUnits.h"
#include "ui/KorvelMessageBox.h"
#include "ui/TextRoom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>
#include <climits>

namespace {

// setText moves the cursor to the end and drops the selection even when the text is the same.
// UpdateExample writes the fields back while the user types in them, so without this test a letter
// typed in the middle would send the cursor to the end.
void setTextIfDiffers(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// The dialog is built in sections, and each places itself by the width() and height() the one
// before has left. Moving a block therefore changes where it and all later ones appear.
CDlgSave::CDlgSave(QWidget* parent)
    : CDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_chooseFolder(&CDlgSave::BrowseForFolder)
{
    setWindowTitle(tr("批量存储"));
    setModal(true);
    const DialogUnits du(font());

    // Created in tab order; the labels take no focus.
    m_ok = new QPushButton(tr("确定"), this);
    m_cancel = new QPushButton(tr("取消"), this);
    m_name = new QLineEdit(this);
    auto* nameLabel = new QLabel(tr("保存名称："), this);
    auto* exampleLabel = new QLabel(tr("示        例："), this);
    auto* startLabel = new QLabel(tr("起始数字："), this);
    m_start = new QLineEdit(this);
    m_digits = new QComboBox(this);
    auto* plusLabel = new QLabel(QStringLiteral("+"), this);
    m_example = new QLineEdit(this);
    m_path = new QLineEdit(this);
    auto* pathLabel = new QLabel(tr("保存路径："), this);
    m_browse = new QPushButton(tr("浏览...."), this);
    m_setDefault = new QPushButton(tr("设为默认路径"), this);

    m_ok->setObjectName(QStringLiteral("IDOK"));
    m_cancel->setObjectName(QStringLiteral("IDCANCEL"));
    m_name->setObjectName(QStringLiteral("IDC_SAVE_NAME"));
    m_start->setObjectName(QStringLiteral("IDC_SAVE_START"));
    m_digits->setObjectName(QStringLiteral("IDC_SAVE_DIGITS"));
    m_example->setObjectName(QStringLiteral("IDC_SAVE_EXAMPLE"));
    m_path->setObjectName(QStringLiteral("IDC_SAVE_PATH"));
    m_browse->setObjectName(QStringLiteral("IDC_SAVE_BROWSE"));
    m_setDefault->setObjectName(QStringLiteral("IDC_SAVE_SETDEFAULT"));
    SetDlgItem(IDOK, m_ok);
    SetDlgItem(IDCANCEL, m_cancel);
    SetDlgItem(IDC_SAVE_BROWSE, m_browse);
    SetDlgItem(IDC_SAVE_SETDEFAULT, m_setDefault);
    SetDlgItem(IDC_SAVE_NAME, m_name);
    SetDlgItem(IDC_SAVE_START, m_start);
    SetDlgItem(IDC_SAVE_DIGITS, m_digits);
    SetDlgItem(IDC_SAVE_EXAMPLE, m_example);
    SetDlgItem(IDC_SAVE_PATH, m_path);

    m_ok->setDefault(true);
    m_example->setReadOnly(true);
    m_digits->setEditable(false);
    m_digits->setMaxVisibleItems(4);
    m_digits->addItems({ tr("1位数序号"), tr("2位数序号"),
        tr("3位数序号"), tr("4位数序号") });

    du.Place(m_ok, 25, 105, 56, 14);
    du.Place(m_cancel, 101, 105, 56, 14);
    du.Place(m_name, 50, 26, 41, 12);
    du.Place(nameLabel, 6, 28, 39, 8);
    du.Place(exampleLabel, 6, 8, 39, 8);
    du.Place(startLabel, 6, 46, 39, 8);
    du.Place(m_start, 50, 44, 40, 12);
    du.Place(m_digits, 104, 26, 70, 12);
    du.Place(plusLabel, 95, 28, 8, 8);
    du.Place(m_example, 50, 8, 124, 12);
    du.Place(m_path, 50, 62, 124, 12);
    du.Place(pathLabel, 6, 64, 39, 8);
    du.Place(m_browse, 25, 84, 56, 14);
    du.Place(m_setDefault, 101, 84, 56, 14);
    // A control never gets less height than its text needs in this font;
    // it grows about its own middle so the rows stay aligned.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only the widgets made so far are met here; the format box and the rows below it come
        // later and set their own heights. With y 44, height 12 and 20 needed, the top becomes 44
        // + 6 - 10 = 40.
        const int h = std::max(w->height(), w->sizeHint().height());
        w->setGeometry(w->x(), w->y() + w->height() / 2 - h / 2, w->width(), h);
    }
    setFixedSize(du.X(181), std::max(du.Y(126), m_ok->geometry().bottom() + du.Y(7)));

    QWidget* order[]
        = { m_ok, m_cancel, m_name, m_start, m_digits, m_example, m_path, m_browse, m_setDefault };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The file format, beside the naming controls.
    m_formatBox = new SaveFormatBox(this);
    m_formatBox->setGeometry(width(), du.Y(4), std::max(du.X(118), m_formatBox->sizeHint().width()),
        height() - du.Y(8));
    // QRect::right() is x + width - 1, so the 1 is added to get the real edge before the margin.
    setFixedSize(m_formatBox->geometry().right() + 1 + du.X(7), height());
    SetDlgItem(IDC_SAVE_FORMAT, m_formatBox->FormatList());
    SetDlgItem(IDC_SAVE_QUALITY, m_formatBox->Quality());
    SetDlgItem(IDC_SAVE_SAMEQUALITY, m_formatBox->SourceQuality());
    SetDlgItem(IDC_SAVE_LOSSLESS, m_formatBox->Lossless());
    SetDlgItem(IDC_SAVE_EXIF, m_formatBox->KeepExif());
    SetDlgItem(IDC_SAVE_BACKGROUND, m_formatBox->Background());
    setTabOrder(m_setDefault, m_formatBox->FormatList());

    // Below both: a manifest of what was written, for checking later.
    m_manifest = new QCheckBox(tr("另写清单 manifest.json（每个文件的名称、在原图中的矩形、尺寸、调整和 SHA-256）"), this);
    m_manifest->setObjectName(QStringLiteral("IDC_SAVE_MANIFEST"));
    SetDlgItem(IDC_SAVE_MANIFEST, m_manifest);
    // The rows from here on leave 6 units below themselves, and the next one starts 3 units above
    // the dialog's edge, which keeps them about 3 units apart: a row ending at 130 makes the
    // dialog 136 high, and the next starts at 133.
    m_manifest->setGeometry(
        du.X(6), height() - du.Y(3), width() - du.X(12), m_manifest->sizeHint().height());
    setFixedSize(width(), m_manifest->geometry().bottom() + 1 + du.Y(6));
    // Trimming: every layer shrinks to its content, a margin kept.
    m_trim = new QCheckBox(tr("裁掉图层四周的透明部分（不透明的图片裁掉底色）"), this);
    m_trim->setObjectName(QStringLiteral("IDC_SAVE_TRIM"));
    SetDlgItem(IDC_SAVE_TRIM, m_trim);
    m_trimPad = new QSpinBox(this);
    m_trimPad->setObjectName(QStringLiteral("IDC_SAVE_TRIMPAD"));
    m_trimPad->setRange(0, 10000);
    m_trimPad->setPrefix(tr("留边 "));
    m_trimPad->setSuffix(tr(" 像素"));
    SetDlgItem(IDC_SAVE_TRIMPAD, m_trimPad);
    {
        const int top = height() - du.Y(3);
        const int rowHeight = std::max(m_trim->sizeHint().height(), m_trimPad->sizeHint().height());
        const int padWidth = std::max(du.X(60), m_trimPad->sizeHint().width());
        m_trimPad->setGeometry(width() - du.X(6) - padWidth, top, padWidth, rowHeight);
        m_trim->setGeometry(du.X(6), top, m_trimPad->x() - du.X(12), rowHeight);
        setFixedSize(width(), top + rowHeight + du.Y(6));
    }
    // The checkbox starts unticked and toggled fires only on a change, so the first state has to
    // be set by hand. When UpdateData ticks the box later, the signal enables the margin field.
    m_trimPad->setEnabled(false);
    connect(m_trim, &QCheckBox::toggled, m_trimPad, &QWidget::setEnabled);
    setTabOrder(m_manifest, m_trim);
    setTabOrder(m_trim, m_trimPad);
    // Scaled copies: every layer at each scale listed, or reduced to fit a
    // size, as korvel-cut's --scale and --max-size write them. A row of its
    // own, below the dialog's first controls.
    {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("scaleRow"));
        auto* scaleLabel = new QLabel(tr("缩放比例："), row);
        m_scaleList = new QLineEdit(row);
        m_scaleList->setObjectName(QStringLiteral("IDC_SAVE_SCALES"));
        m_scaleList->setPlaceholderText(tr("如 1,0.5，空着为原尺寸"));
        SetDlgItem(IDC_SAVE_SCALES, m_scaleList);
        auto* maxLabel = new QLabel(tr("最大尺寸："), row);
        m_maxSize = new QLineEdit(row);
        m_maxSize->setObjectName(QStringLiteral("IDC_SAVE_MAXSIZE"));
        m_maxSize->setPlaceholderText(tr("如 1920x1080"));
        SetDlgItem(IDC_SAVE_MAXSIZE, m_maxSize);
        const int top = height() - du.Y(3);
        const int rowHeight = std::max(m_scaleList->sizeHint().height(), scaleLabel->sizeHint().height());
        // Two halves and a gap of 6 units fill the row, which is 12 units narrower than the
        // dialog: at 300 units each half is 141, and 141 + 6 + 141 = 288. The last field takes
        // what is left, so an odd width loses no pixel.
        const int half = (width() - du.X(18)) / 2;
        const int labelWidth = std::max({ du.X(39), scaleLabel->sizeHint().width(), maxLabel->sizeHint().width() });
        row->setGeometry(du.X(6), top, width() - du.X(12), rowHeight);
        scaleLabel->setGeometry(0, 0, labelWidth, rowHeight);
        m_scaleList->setGeometry(labelWidth, 0, half - labelWidth, rowHeight);
        maxLabel->setGeometry(du.X(6) + half, 0, labelWidth, rowHeight);
        m_maxSize->setGeometry(du.X(6) + half + labelWidth, 0, row->width() - du.X(6) - half - labelWidth, rowHeight);
        setFixedSize(width(), top + rowHeight + du.Y(6));
    }
    setTabOrder(m_trimPad, m_scaleList);
    setTabOrder(m_scaleList, m_maxSize);
    // Longer words than the Chinese ones (English) get their room.
    TextRoom::Make(this);
    // The signals that reach UpdateExample are connected only now. Filling the digits list already
    // changes its current index, and UpdateExample reads controls that did not exist at that
    // point.
    connect(m_formatBox, &SaveFormatBox::formatChanged, this, &CDlgSave::UpdateExample);

    connect(m_name, &QLineEdit::textChanged, this, &CDlgSave::UpdateExample);
    // The example shows the folder being typed, not the one the dialog opened with.
    connect(m_path, &QLineEdit::textChanged, this, &CDlgSave::OnPathTyped);
    connect(m_digits, &QComboBox::currentIndexChanged, this, &CDlgSave::UpdateExample);
    connect(m_start, &QLineEdit::textChanged, this, &CDlgSave::UpdateExample);
    connect(m_scaleList, &QLineEdit::textChanged, this, &CDlgSave::UpdateExample);
    connect(m_maxSize, &QLineEdit::textChanged, this, &CDlgSave::UpdateExample);
    connect(m_ok, &QPushButton::clicked, this, &CDlgSave::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgSave::reject);
    connect(m_browse, &QPushButton::clicked, this, &CDlgSave::OnBrowse);
    connect(m_setDefault, &QPushButton::clicked, this, &CDlgSave::OnSetDefaultPath);
}

// The fields are filled on the first show only; hiding the dialog and showing it again keeps what
// was typed.
void CDlgSave::showEvent(QShowEvent* event)
{
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

// Later sources win: the default folder is set first, then kept settings replace it together with
// the name, numbers, format and trimming. Kept settings have to be given before the first show,
// since this runs once.
void CDlgSave::OnInitDialog()
{
    UpdateData(false);
    m_strPath = g_defaultSaveFolder;
    // A picture exported before opens the dialog as it was left.
    if (m_kept) {
        m_strPath = m_kept->folder;
        m_strName = m_kept->name;
        m_nStart = m_kept->start;
        m_nDigits = m_kept->digits;
        m_format = m_kept->format;
        m_bTrim = m_kept->trim;
        m_nTrimPad = m_kept->trimPad;
    }
    UpdateData(false);
    // After the fields above: each change of these reads all of them back.
    if (m_kept) {
        m_scaleList->setText(m_kept->scales.FactorsText());
        m_maxSize->setText(m_kept->scales.MaxSizeText());
    }
    // While UpdateData was writing the fields, their change signals made UpdateExample return at
    // once. Without this call the example would stay unmade when there are no kept settings.
    UpdateExample();
    UpdateFileList();
    m_ok->setFocus();
}

// May be called again: the checkbox is made once, and later calls only replace the kept settings
// and the tick. It goes below whatever the dialog holds at that moment, so calling this before or
// after SetPreview decides which of the two additions is on top.
void CDlgSave::OfferRemember(const std::optional<PictureSaveSettings::Settings>& kept, bool ticked)
{
    m_kept = kept;
    m_bRemember = ticked;
    if (!m_remember) {
        const DialogUnits du(font());
        m_remember = new QCheckBox(tr("记住此图片的设置"), this);
        m_remember->setObjectName(QStringLiteral("IDC_SAVE_REMEMBER"));
        SetDlgItem(IDC_SAVE_REMEMBER, m_remember);
        m_remember->setGeometry(du.X(6), height() - du.Y(3), width() - du.X(12), m_remember->sizeHint().height());
        setFixedSize(width(), m_remember->geometry().bottom() + 1 + du.Y(6));
        setTabOrder(m_maxSize, m_remember);
    }
    m_remember->setChecked(m_bRemember);
}

// The first call builds the list and connects it; later calls replace the preview and refresh the
// rows, but the label about the batch pictures keeps the wording of the first call.
void CDlgSave::SetPreview(const ExportPreview& preview)
{
    m_preview = preview;
    if (!m_files) {
        const DialogUnits du(font());
        const QStringList& batch = preview.batchPictures;
        QLabel* pictures = nullptr;
        if (!batch.isEmpty()) {
            // Names alone: the folder is the file dialog's, and long paths
            // would crowd out what tells the pictures apart.
            const QString first = QFileInfo(batch.front()).fileName();
            const QString last = QFileInfo(batch.back()).fileName();
            pictures = new QLabel(batch.size() == 1
                    ? tr("批量切割 %n 张图片：%1", nullptr, int(batch.size())).arg(first)
                    : tr("批量切割 %n 张图片，从 %1 到 %2", nullptr, int(batch.size())).arg(first, last),
                this);
            pictures->setObjectName(QStringLiteral("IDC_SAVE_PICTURES"));
            pictures->setWordWrap(true);
            pictures->setToolTip(batch.size() == 1 ? batch.front() : batch.front() + QLatin1Char('\n') + batch.back());
            SetDlgItem(IDC_SAVE_PICTURES, pictures);
        }
        auto* label = new QLabel(batch.isEmpty() ? tr("将写出的文件：") : tr("第一张图片将写出的文件："), this);
        m_files = new QTreeWidget(this);
        m_files->setObjectName(QStringLiteral("IDC_SAVE_FILES"));
        SetDlgItem(IDC_SAVE_FILES, m_files);
        m_files->setColumnCount(3);
        m_files->setHeaderLabels({ tr("文件"), tr("宽 × 高"), tr("注意") });
        m_files->setRootIsDecorated(false);
        m_files->setUniformRowHeights(true);
        m_files->setSelectionMode(QAbstractItemView::NoSelection);
        int top = height();
        // The list needs more width than the controls above it may have, so the dialog may widen
        // here. The height of the wrapped label depends on this width and is asked for with it.
        const int width = std::max(this->width(), du.X(300));
        if (pictures) {
            pictures->setGeometry(du.X(6), top, width - du.X(12), pictures->heightForWidth(width - du.X(12)));
            top = pictures->geometry().bottom() + 1 + du.Y(3);
        }
        label->setGeometry(du.X(6), top, width - du.X(12), label->sizeHint().height());
        m_files->setGeometry(du.X(6), label->geometry().bottom() + du.Y(3), width - du.X(12), du.Y(110));
        m_files->setColumnWidth(0, du.X(150));
        m_files->setColumnWidth(1, du.X(55));
        setFixedSize(width, m_files->geometry().bottom() + du.Y(7));
        connect(m_path, &QLineEdit::textChanged, this, &CDlgSave::UpdateFileList);
        connect(m_name, &QLineEdit::textChanged, this, &CDlgSave::UpdateFileList);
        connect(m_start, &QLineEdit::textChanged, this, &CDlgSave::UpdateFileList);
        connect(m_digits, &QComboBox::currentIndexChanged, this, &CDlgSave::UpdateFileList);
        connect(m_formatBox, &SaveFormatBox::formatChanged, this, &CDlgSave::UpdateFileList);
        connect(m_scaleList, &QLineEdit::textChanged, this, &CDlgSave::UpdateFileList);
        connect(m_maxSize, &QLineEdit::textChanged, this, &CDlgSave::UpdateFileList);
    }
    UpdateFileList();
}

// Plans the export from what the fields show now and lists the result, changing no member but the
// rows. Unlike UpdateExample it does not stop while UpdateData is writing, so it can run several
// times during one fill; the last run sees all the fields.
void CDlgSave::UpdateFileList()
{
    if (!m_files)
        return;
    // Read straight from the fields: a start number being typed is not
    // questioned here.
    int start = m_nStart;
    // The result is not needed: a text that does not parse leaves start at m_nStart, the last
    // number read.
    ParseStart(m_start->text(), &start);
    ExportPlan::Naming naming;
    naming.folder = m_path->text();
    naming.name = m_name->text();
    // A combo box without a current entry answers -1, which is no digits index.
    naming.digitsIndex = std::max(m_digits->currentIndex(), 0);
    naming.start = start;
    naming.stem = m_preview.stem;
    naming.extension = m_formatBox->Format().Extension();
    // Scales being typed show once they read as scales.
    PieceScales scales;
    QString why;
    if (!ParseScales(m_scaleList->text(), m_maxSize->text(), &scales, &why))
        scales = PieceScales();
    // The name and the layers must come from the same scales, as the name is adapted to them here
    // and the layers are scaled below.
    naming.name = scales.Name(naming.name);
    ExportPlan plan = ExportPlan::Make(naming, m_preview.width, m_preview.height,
        scales.Apply(m_preview.layers, m_preview.width, m_preview.height));
    // Paths are made absolute from the start folder before the disk is asked, as accept does with
    // the folder; otherwise a relative path would be looked up in the process's current folder.
    for (PlannedPiece& piece : plan.pieces)
        piece.path = ResolveFromStartFolder(piece.path);
    plan.MarkExisting();
    // MarkDuplicates works on a list of plans, so the single plan goes in as a list of one and is
    // taken out again afterwards.
    std::vector<ExportPlan> plans { plan };
    ExportPlan::MarkDuplicates(plans);
    plan = std::move(plans.front());
    // Thousands of rows would make every keystroke slow; the first ones and
    // a count tell enough.
    constexpr size_t kShown = 2000;
    const std::vector<PlannedPiece>& pieces = plan.pieces;
    const PieceFormat format = m_formatBox->Format();
    QList<QTreeWidgetItem*> items;
    for (size_t i = 0; i < pieces.size() && i < kShown; ++i) {
        const PlannedPiece& p = pieces[i];
        QStringList notes;
        if (p.exists)
            notes << tr("已存在");
        if (p.clipped)
            notes << tr("超出图片边缘");
        if (p.overlaps)
            notes << tr("与其他图层重叠");
        // A name is marked here but not refused; the note is all this dialog does about it.
        if (p.duplicate)
            notes << tr("重名");
        // Added for the lossless export: which files are copies of the JPEG's blocks.
        if (p.output.Applied(format).CopiesBlocks() && i < m_preview.copiesBlocks.size() && m_preview.copiesBlocks[i])
            notes << tr("无损");
        items << new QTreeWidgetItem(QStringList { QFileInfo(p.path).fileName(),
            QStringLiteral("%1 × %2").arg(p.size.width()).arg(p.size.height()), notes.join(tr("，")) });
    }
    // The last row stands for the rest: 2500 pieces give 2000 rows and one that counts 500 more.
    if (pieces.size() > kShown)
        items << new QTreeWidgetItem(
            QStringList { tr("……另有 %n 个文件", nullptr, int(pieces.size()) - kShown), QString(), QString() });
    // clear() deletes the old rows, and the tree takes ownership of the new ones when they are
    // added, in one go and not row by row.
    m_files->clear();
    m_files->addTopLevelItems(items);
}

// Accepts a whole int with blanks around it and one sign directly before the digits: " +12 " gives
// 12, while "12a", "- 5" and an empty text are refused. *value is written only on success, and
// UpdateFileList relies on this.
bool CDlgSave::ParseStart(const QString& text, int* value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto blank = [&](qsizetype k) { return text[k] == QLatin1Char(' ') || text[k] == QLatin1Char('\t'); };
    while (i < n && blank(i))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype firstDigit = i;
    long long v = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        v = v * 10 + (text[i].unicode() - '0');
        // One more than INT_MAX is let through so that -2147483648 can be read, whose digits make
        // 2147483648 before the sign counts. Without the minus the same digits fail the range test
        // at the end. Stopping inside the loop also keeps a long row of digits from overflowing v.
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
        ++i;
    }
    if (i == firstDigit)
        return false;
    while (i < n && blank(i))
        ++i;
    if (i != n)
        return false;
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// false copies members to controls and always succeeds; true copies controls to members and fails
// on a bad start number. The start comes last, so after a failure the other members already hold
// the new values and only m_nStart keeps its old one.
bool CDlgSave::UpdateData(bool saveAndValidate)
{
    if (!saveAndValidate) {
        // A field written here must not read the others back half-written
        // (an offered name would meet a start field not yet filled in).
        const bool writing = m_writingControls;
        m_writingControls = true;
        setTextIfDiffers(m_example, m_strExample);
        setTextIfDiffers(m_name, m_strName);
        setTextIfDiffers(m_path, m_strPath);
        // m_nDigits is the index in the list, not the number of digits: 0 selects the entry for
        // one digit, 3 the one for four.
        if (m_digits->currentIndex() != m_nDigits)
            m_digits->setCurrentIndex(m_nDigits);
        setTextIfDiffers(m_start, QString::number(m_nStart));
        if (m_formatBox->Format() != m_format)
            m_formatBox->SetFormat(m_format);
        m_manifest->setChecked(m_bManifest);
        m_trim->setChecked(m_bTrim);
        m_trimPad->setValue(m_nTrimPad);
        if (m_remember)
            m_remember->setChecked(m_bRemember);
        // The earlier value is put back, not false, so a call made during another one's writing
        // does not lift the outer guard.
        m_writingControls = writing;
        return true;
    }
    m_strExample = m_example->text();
    m_strName = m_name->text();
    m_strPath = m_path->text();
    m_nDigits = m_digits->currentIndex();
    m_format = m_formatBox->Format();
    m_bManifest = m_manifest->isChecked();
    m_bTrim = m_trim->isChecked();
    m_nTrimPad = m_trimPad->value();
    // Without an OfferRemember call there is no checkbox, and the answer is no.
    m_bRemember = m_remember && m_remember->isChecked();
    int start = 0;
    if (!ParseStart(m_start->text(), &start)) {
        KorvelMessageBox::Show(this, tr("请输入一个整数。"));
        m_start->setFocus();
        m_start->selectAll();
        return false;
    }
    m_nStart = start;
    return true;
}

// Reads all fields, makes the example and writes everything back. If the start number does not
// parse, m_nStart keeps its last good value, and the closing UpdateData puts that back into the
// field.
void CDlgSave::UpdateExample()
{
    if (m_writingControls)
        return;
    UpdateData(true);
    m_strExample = ExportNaming::Example(m_strPath, m_strName, m_nDigits, m_nStart, m_format.Extension());
    // Scales being typed name the first copy once they read as scales.
    PieceScales scales;
    QString why;
    if (!ParseScales(m_scaleList->text(), m_maxSize->text(), &scales, &why))
        scales = PieceScales();
    const QString name = scales.Name(m_strName);
    // A name with fields shows the first file's name as the export makes it.
    if (name.contains(QLatin1Char('{'))) {
        NameTemplate::Fields fields;
        fields.stem = m_preview.stem;
        fields.number = m_nStart;
        // Without a preview, or with one that has no layers, the rectangle and layer name stay at
        // their defaults, and the example is still made.
        if (!m_preview.layers.empty()) {
            fields.rect = m_preview.layers.front().rect;
            fields.name = m_preview.layers.front().name;
        }
        if (!scales.factors.empty()) {
            // Only the name of the first scale is wanted, so a stand-alone layer of 1 × 1 pixel is
            // scaled. This works before any preview was given.
            const std::vector<ExportPlan::Layer> first
                = scales.Apply({ ExportPlan::Layer { Rect(0, 0, 1, 1), {}, 0 } }, 1, 1);
            fields.scale = first.front().scaleName;
        }
        const QString path = NameTemplate::FileName(m_strPath, name, m_nDigits, fields, m_format.Extension());
        // The first digits entry shows the whole path, the others the file name alone.
        m_strExample = m_nDigits == 0 ? path : QFileInfo(path).fileName();
    }
    UpdateData(false);
}

void CDlgSave::OnPathTyped()
{
    if (m_writingControls)
        return;
    // Only the example follows: the folder counts as read when the other
    // fields or the buttons read it, so "浏览...." still puts back a folder
    // typed since then.
    const QString read = m_strPath;
    // UpdateExample reads the typed folder into m_strPath, so the old one is put back after it.
    // With "a" read and "ab" typed, the example is made for "ab" while m_strPath stays "a";
    // cancelling the folder choice then writes "a" into the field.
    UpdateExample();
    m_strPath = read;
}

bool CDlgSave::BrowseForFolder(QWidget* parent, const QString& current, QString* chosen)
{
    QFileDialog dialog(parent, tr("请选择一个存储路径"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QString start = ResolveFromStartFolder(current);
    // An empty folder, or one that is not there, would give the dialog no place to open, so it
    // starts in the home folder. *chosen is written only after a choice was accepted.
    dialog.setDirectory(!start.isEmpty() && QFileInfo(start).isDir() ? start : QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    *chosen = dialog.selectedFiles().constFirst();
    return !chosen->isEmpty();
}

void CDlgSave::OnBrowse()
{
    QString chosen;
    if (m_chooseFolder && m_chooseFolder(this, m_strPath, &chosen)) {
        m_strPath = chosen;
        // Shared beyond this dialog: the next one that has no kept settings starts from this
        // folder, even if this one is cancelled.
        g_defaultSaveFolder = m_strPath;
    }
    // The controls are not read first: the folder field shows m_strPath again.
    UpdateData(false);
}

void CDlgSave::OnSetDefaultPath()
{
    // The folder is read before the start number is checked, so m_strPath is the typed one even
    // when this call fails.
    UpdateData(true);
    if (!StoreDefaultSaveFolder(m_strPath)) {
        KorvelMessageBox::Show(this, tr("打开文件dir.dat失败！"));
        return;
    }
    UpdateExample();
}

// Two blank fields are valid and give a default PieceScales, meaning the original size. *out is
// written only on success and *why only on failure, so callers that run while the user types drop
// the message and fall back on no scales, while accept shows it.
bool CDlgSave::ParseScales(const QString& scales, const QString& maxSize, PieceScales* out, QString* why)
{
    PieceScales parsed;
    const bool listed = !scales.trimmed().isEmpty();
    const bool sized = !maxSize.trimmed().isEmpty();
    if (listed && sized) {
        *why = tr("缩放比例和最大尺寸只能选用一种。");
        return false;
    }
    if (listed && !PieceScales::ParseFactors(scales, &parsed.factors)) {
        *why = tr("缩放比例应为逗号分开的比例，每个大于 0、不大于 1，如 1,0.5。");
        return false;
    }
    if (sized && !PieceScales::ParseSize(maxSize, &parsed.maxSize)) {
        *why = tr("最大尺寸应为 宽x高，如 1920x1080。");
        return false;
    }
    *out = parsed;
    return true;
}

void CDlgSave::accept()
{
    UpdateData(true);
    QString why;
    // Scales are checked before the folder, so a mistake in them stops the dialog before
    // EnsureSaveFolder is reached. m_scales changes only when both fields make sense together.
    if (!ParseScales(m_scaleList->text(), m_maxSize->text(), &m_scales, &why)) {
        KorvelMessageBox::Show(this, why);
        // The size field is the one to mend only when it alone is wrong.
        PieceScales listOnly;
        QString listWhy;
        // The list is parsed again without the size. A blank list with "abc" as size puts the
        // focus on the size; "0.5" together with "1920x1080" puts it on the list, because the list
        // is filled in.
        const bool sizeWrong = ParseScales(m_scaleList->text(), QString(), &listOnly, &listWhy)
            && listOnly.IsEmpty();
        QLineEdit* field = sizeWrong ? m_maxSize : m_scaleList;
        field->setFocus();
        field->selectAll();
        return;
    }
    // Relative folders mean the start folder, here and in the export.
    const QString folder = ResolveFromStartFolder(m_strPath);
    // An empty path is refused without calling EnsureSaveFolder. The message names the path as
    // typed, not the resolved one.
    const bool exists = !m_strPath.isEmpty() && EnsureSaveFolder(folder);
    if (!exists) {
        KorvelMessageBox::Show(this, tr("创建文件夹%1失败！").arg(m_strPath));
        return;
    }
    // This result decides whether the dialog closes: a start number that does not parse keeps it
    // open, with the field selected.
    if (!UpdateData(true))
        return;
    QDialog::accept();
}
