/*
 * Collects the pictures to join in a list widget that is also the only store of the pages: each
 * row shows a file name and carries the absolute path under Qt::UserRole, and Pages() reads the
 * paths back in row order. Both choosers go through AddPages, which sorts or expands what it is
 * given before appending rows. Adding, moving and removing end in Update(), which refreshes the
 * count and enables OK only while there is a row.
 */
#include "app/CDlgJoinOpen.h"

#include "ui/KorvelMessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CDlgJoinOpen::CDlgJoinOpen(QWidget* parent)
    : CDialog(parent)
{
    setWindowTitle(tr("拼接打开"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("按此顺序拼接成一张图片："), this));

    auto* row = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setMinimumSize(fontMetrics().averageCharWidth() * 50, fontMetrics().height() * 14);
    row->addWidget(m_list, 1);
    auto* side = new QVBoxLayout;
    auto* addFiles = new QPushButton(tr("添加图片..."), this);
    auto* addFolder = new QPushButton(tr("添加文件夹..."), this);
    auto* up = new QPushButton(tr("上移"), this);
    auto* down = new QPushButton(tr("下移"), this);
    auto* remove = new QPushButton(tr("移除"), this);
    for (QPushButton* b : { addFiles, addFolder, up, down, remove })
        side->addWidget(b);
    side->addStretch(1);
    row->addLayout(side);
    layout->addLayout(row);
    m_count = new QLabel(this);
    layout->addWidget(m_count);

    auto* form = new QFormLayout;
    m_direction = new QComboBox(this);
    // Settings() reads both boxes by position, so the order of entries matters: here 1 means
    // Across, and in the alignment box below 1 means Start.
    m_direction->addItems({ tr("上下相接（长条）"), tr("左右相接") });
    m_align = new QComboBox(this);
    m_align->addItems({ tr("居中"), tr("靠左（左右相接时靠上）") });
    form->addRow(tr("方向："), m_direction);
    form->addRow(tr("宽度不同时："), m_align);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(tr("打开"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(addFiles, &QPushButton::clicked, this, &CDlgJoinOpen::ChooseFiles);
    connect(addFolder, &QPushButton::clicked, this, &CDlgJoinOpen::ChooseFolder);
    connect(up, &QPushButton::clicked, this, [this]() { Move(-1); });
    connect(down, &QPushButton::clicked, this, [this]() { Move(1); });
    connect(remove, &QPushButton::clicked, this, &CDlgJoinOpen::RemoveSelected);
    // A drag within the list does not go through Move(), so Update() is tied to the model as well.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, &CDlgJoinOpen::Update);

    SetDlgItem(IDOK, m_ok);
    SetDlgItem(IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    SetDlgItem(IDC_JOIN_LIST, m_list);
    SetDlgItem(IDC_JOIN_ADDFILES, addFiles);
    SetDlgItem(IDC_JOIN_ADDFOLDER, addFolder);
    SetDlgItem(IDC_JOIN_UP, up);
    SetDlgItem(IDC_JOIN_DOWN, down);
    SetDlgItem(IDC_JOIN_REMOVE, remove);
    SetDlgItem(IDC_JOIN_DIRECTION, m_direction);
    SetDlgItem(IDC_JOIN_ALIGN, m_align);
    SetDlgItem(IDC_JOIN_COUNT, m_count);
    // The list starts empty, so this first call shows a count of zero and disables OK.
    Update();
}

bool CDlgJoinOpen::AddPages(const QStringList& paths)
{
    QStringList files, others;
    // Folders and names ending in .txt, in upper or lower case, go to others for expansion;
    // everything else is taken as a picture file without being opened.
    for (const QString& p : paths)
        (QFileInfo(p).isDir() || QFileInfo(p).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 ? others : files) << p;
    // Only the bare names are compared, so files from different folders mix: b/page2.png comes
    // before a/page10.png.
    std::sort(files.begin(), files.end(),
        [](const QString& a, const QString& b) { return PictureStrip::NumberAwareLess(QFileInfo(a).fileName(), QFileInfo(b).fileName()); });
    QString error;
    // Expansion rewrites others in place and runs before the first row is made; that order is what
    // leaves the list untouched on failure.
    if (!PictureStrip::ExpandPages(&others, &error)) {
        KorvelMessageBox::Show(this, error);
        return false;
    }
    // Single files come before expanded pages, whatever their order in paths. Paths already listed
    // are not looked for, so a picture can be joined more than once.
    for (const QString& p : files + others) {
        // Giving m_list as the parent appends the row and hands the item over to the list.
        auto* item = new QListWidgetItem(QFileInfo(p).fileName(), m_list);
        item->setData(Qt::UserRole, QFileInfo(p).absoluteFilePath());
        item->setToolTip(QDir::toNativeSeparators(QFileInfo(p).absoluteFilePath()));
    }
    Update();
    return true;
}

QStringList CDlgJoinOpen::Pages() const
{
    QStringList pages;
    for (int i = 0; i < m_list->count(); ++i)
        pages << m_list->item(i)->data(Qt::UserRole).toString();
    return pages;
}

PictureStrip::Settings CDlgJoinOpen::Settings() const
{
    PictureStrip::Settings s;
    // Any index but 1, even the -1 of an empty choice, falls back to Down, and to Centre below.
    s.direction = m_direction->currentIndex() == 1 ? PictureStrip::Direction::Across : PictureStrip::Direction::Down;
    s.align = m_align->currentIndex() == 1 ? PictureStrip::Align::Start : PictureStrip::Align::Centre;
    return s;
}

void CDlgJoinOpen::ChooseFiles()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(this, tr("添加图片"), QString(),
        tr("所有图片(*.jpg;*.bmp;*.png;*.tif;*.webp) (*.jpg *.jpeg *.bmp *.png *.tif *.tiff *.webp)"));
    if (!chosen.isEmpty())
        AddPages(chosen);
}

void CDlgJoinOpen::ChooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("添加文件夹中的图片"));
    if (!folder.isEmpty())
        AddPages({ folder });
}

void CDlgJoinOpen::Move(int by)
{
    // The current row alone moves, even when several are selected.
    const int from = m_list->currentRow();
    const int to = from + by;
    // from is -1 when there is no current row. The other tests stop the ends: in a list of 5,
    // moving row 4 down gives to = 5, which equals the count.
    if (from < 0 || to < 0 || to >= m_list->count())
        return;
    // to is the row's place once it has been taken out: in A B C D, moving B down takes it from 1,
    // leaving A C D, and inserting at 2 gives A C B D.
    QListWidgetItem* item = m_list->takeItem(from);
    m_list->insertItem(to, item);
    m_list->setCurrentRow(to);
    Update();
}

void CDlgJoinOpen::RemoveSelected()
{
    // selectedItems() returns a separate list, so the loop is not disturbed as items go; deleting
    // an item also removes its row.
    for (QListWidgetItem* item : m_list->selectedItems())
        delete item;
    Update();
}

void CDlgJoinOpen::Update()
{
    m_count->setText(tr("%n 张图片", nullptr, m_list->count()));
    m_ok->setEnabled(m_list->count() > 0);
}
