/*
 * Asks how to cut a picture file into a tile pyramid and writes it, normally on a second thread.
 * The dialog turns its controls into Pyramid::Settings; Update checks them after a change and
 * shows the expected sizes or the reason for refusing them. Run needs a picture that exists as a
 * file, creates the folder and asks once before replacing files. It then polls the writer while
 * keeping the window alive; progress and cancelling cross between the threads through atomics.
 */
#include "export/PyramidCommand.h"

#include "doc/CKorvelDoc.h"
#include "image/Picture.h"
#include "ui/KorvelMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>

CDlgPyramid::CDlgPyramid(QWidget* parent, const QString& picture, QSize size)
    : CSettingsDialog(parent, tr("导出金字塔"))
    , m_size(size)
{
    m_layout = new QComboBox(this);
    m_layout->addItems({ tr("Deep Zoom（.dzi）"), tr("IIIF 静态图块（info.json）"), tr("XYZ 图块（z/x/y）") });
    m_tile = new QSpinBox(this);
    m_tile->setRange(16, 4096);
    m_tile->setValue(254);
    m_tile->setSuffix(tr(" 像素"));
    m_overlap = new QSpinBox(this);
    m_overlap->setRange(0, 64);
    m_overlap->setValue(1);
    m_overlap->setSuffix(tr(" 像素"));
    m_format = new QComboBox(this);
    m_format->addItems({ QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("WebP") });
    m_quality = new QSpinBox(this);
    m_quality->setRange(1, 100);
    m_quality->setValue(PieceFormat::DefaultQuality);
    m_lossless = new QCheckBox(tr("最深一级直接复制 JPEG 块（可用时）"), this);
    QString unread;
    // Read once, so that Update can plan the copying of JPEG blocks at each change without reading
    // the header again.
    PictureHeader::Read(picture, &m_header, &unread);
    const QFileInfo info(picture);
    m_folder = new QLineEdit(QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + tr("_金字塔")), this);
    QHBoxLayout* folder = WithBrowse(m_folder, IDC_PYRAMID_BROWSE, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, tr("保存到"), m_folder->text());
        if (!dir.isEmpty())
            m_folder->setText(QDir::toNativeSeparators(dir));
    });
    m_name = new QLineEdit(info.completeBaseName(), this);

    auto* form = new QFormLayout;
    form->addRow(tr("格式："), m_layout);
    form->addRow(tr("图块大小："), m_tile);
    form->addRow(tr("重叠："), m_overlap);
    auto* encoding = new QHBoxLayout;
    encoding->addWidget(m_format);
    encoding->addWidget(new QLabel(tr("质量"), this));
    encoding->addWidget(m_quality);
    encoding->addStretch();
    form->addRow(tr("图块文件："), encoding);
    form->addRow(QString(), m_lossless);
    form->addRow(tr("保存到："), folder);
    form->addRow(tr("名称："), m_name);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(StatusLine());
    top->addWidget(Buttons());
    resize(520, sizeHint().height());

    SetDlgItem(IDC_PYRAMID_LAYOUT, m_layout);
    SetDlgItem(IDC_PYRAMID_TILE, m_tile);
    SetDlgItem(IDC_PYRAMID_OVERLAP, m_overlap);
    SetDlgItem(IDC_PYRAMID_FORMAT, m_format);
    SetDlgItem(IDC_PYRAMID_QUALITY, m_quality);
    SetDlgItem(IDC_PYRAMID_LOSSLESS, m_lossless);
    SetDlgItem(IDC_PYRAMID_FOLDER, m_folder);
    SetDlgItem(IDC_PYRAMID_NAME, m_name);
    SetDlgItem(IDC_PYRAMID_STATUS, StatusLine());

    connect(m_layout, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Deep Zoom viewers expect 254 plus an overlap of 1, the others 256 and none.
        m_tile->setValue(index == 0 ? 254 : 256);
        m_overlap->setValue(index == 0 ? 1 : 0);
        // Needed although the two setValue calls can also lead here: between IIIF and XYZ both
        // values may stay at 256 and 0, and then no signal is sent.
        Update();
    });
    for (QSpinBox* b : { m_tile, m_overlap, m_quality })
        connect(b, &QSpinBox::valueChanged, this, &CDlgPyramid::Update);
    connect(m_format, &QComboBox::currentIndexChanged, this, &CDlgPyramid::Update);
    connect(m_lossless, &QCheckBox::toggled, this, &CDlgPyramid::Update);
    for (QLineEdit* e : { m_folder, m_name })
        connect(e, &QLineEdit::textChanged, this, &CDlgPyramid::Update);
    Update();
}

Pyramid::Settings CDlgPyramid::Settings() const
{
    Pyramid::Settings s;
    s.layout = m_layout->currentIndex() == 1 ? Pyramid::Layout::Iiif
        : m_layout->currentIndex() == 2      ? Pyramid::Layout::Xyz
                                             : Pyramid::Layout::DeepZoom;
    s.tileSize = m_tile->value();
    // The overlap box may still hold a number while it is disabled, so only Deep Zoom takes it.
    s.overlap = s.layout == Pyramid::Layout::DeepZoom ? m_overlap->value() : 0;
    s.format.kind = m_format->currentIndex() == 1 ? PieceFormat::Kind::Png
        : m_format->currentIndex() == 2           ? PieceFormat::Kind::Webp
                                                  : PieceFormat::Kind::Jpeg;
    s.format.quality = m_quality->value();
    // The tick survives a switch to PNG or WebP, where the box is disabled, so the kind is tested
    // too.
    if (s.format.kind == PieceFormat::Kind::Jpeg && m_lossless->isChecked())
        s.format.lossless = PieceFormat::Lossless::Auto;
    s.folder = QDir::fromNativeSeparators(m_folder->text().trimmed());
    s.name = m_name->text().trimmed();
    return s;
}

void CDlgPyramid::Update()
{
    const Pyramid::Settings s = Settings();
    m_overlap->setEnabled(s.layout == Pyramid::Layout::DeepZoom);
    m_quality->setEnabled(s.format.kind != PieceFormat::Kind::Png);
    m_lossless->setEnabled(s.format.kind == PieceFormat::Kind::Jpeg);
    QString why;
    // The first test that fails gives the reason shown. The overlap counts twice against the tile
    // size: with tiles of 16 pixels 7 passes, while 8 is refused because 8 * 2 reaches 16.
    if (s.folder.isEmpty())
        why = tr("请选择保存的文件夹");
    else if (s.name.isEmpty() || s.name.contains(QLatin1Char('/')) || s.name == QLatin1String(".") || s.name == QLatin1String(".."))
        why = tr("名称不能为空，也不能含 /");
    else if (s.overlap * 2 >= s.tileSize)
        why = tr("重叠须小于图块的一半");
    long long tiles = 0;
    const std::vector<Pyramid::Level> levels = Pyramid::Levels(s, m_size.width(), m_size.height());
    // One factor is widened before the product, so a level with more tiles than an int can hold is
    // still counted right.
    for (const Pyramid::Level& l : levels)
        tiles += (long long)l.columns * l.rows;
    // tr takes its count as an int, so larger sums are shown as 1000000000.
    const int form = int(std::min(tiles, 1000000000LL));
    // The name is put in last, so a text such as %1 inside it is not taken for a placeholder by a
    // later arg.
    QString made = tr("%1 × %2 像素，%3 级，共 %n 个图块；另写一个查看网页 %4.html", nullptr, form)
                       .arg(m_size.width())
                       .arg(m_size.height())
                       .arg(levels.size())
                       .arg(s.name);
    // Planned only for settings that passed the tests. Both sentences can appear together, when
    // some tiles are copied and there is a reason why others are not.
    if (s.format.CopiesBlocks() && why.isEmpty()) {
        const Pyramid::CopyPlan plan = Pyramid::PlanCopies(s, m_header, levels);
        const int copies = int(std::min(plan.count, 1000000000LL));
        if (plan.count > 0)
            made += tr("。最深一级的 %n 个图块直接复制 JPEG 块", nullptr, copies);
        if (!plan.why.isEmpty())
            made += tr("。最深一级不能全部复制：%1").arg(plan.why);
    }
    ShowOutcome(why.isEmpty(), why.isEmpty() ? made : why);
}

void PyramidCommand::Run(QWidget* parent, CKorvelDoc* doc)
{
    if (!doc || !doc->HasPicture())
        return;
    const QString picture = doc->GetPathName();
    // Write gets a path and not the image in the window, so a picture without a file has to stop
    // here.
    if (picture.isEmpty() || !QFileInfo::exists(picture)) {
        KorvelMessageBox::Show(parent, tr("金字塔从图片文件读取；这张图片没有文件（或文件已不在）"));
        return;
    }
    CDlgPyramid dlg(parent, picture, QSize(doc->GetImage()->GetWidth(), doc->GetImage()->GetHeight()));
    if (dlg.DoModal() != CDlgPyramid::IDOK)
        return;
    Pyramid::Settings s = dlg.Settings();
    if (!QDir().mkpath(s.folder)) {
        KorvelMessageBox::Show(parent, tr("创建文件夹%1失败！").arg(s.folder));
        return;
    }
    QStringList taken;
    for (const QString& t : Pyramid::Targets(s))
        if (QFileInfo::exists(t))
            taken << QFileInfo(t).fileName();
    // One question covers all the files found. Leaving the box in any way but 替换 ends the export,
    // so replace is set only after consent.
    if (!taken.isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Korvel"),
            tr("%1 中已有 %2，是否替换？").arg(QDir::toNativeSeparators(s.folder), taken.join(QStringLiteral("、"))),
            QMessageBox::NoButton, parent);
        QPushButton* replace = box.addButton(tr("替换"), QMessageBox::AcceptRole);
        box.addButton(tr("取消"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() != replace)
            return;
        s.replace = true;
    }

    // The writer fills the counters while the loop below reads them. They and everything else the
    // thread refers to are declared before work: the future is destroyed first, and one from
    // std::async waits for its thread.
    std::atomic<bool> cancel { false };
    std::atomic<long long> done { 0 }, total { 1 };
    Pyramid pyramid;
    pyramid.SetCancel(&cancel);
    pyramid.SetProgress([&](long long d, long long t) {
        done = d;
        total = t;
    });
    QProgressDialog progress(tr("正在写金字塔……"), tr("取消"), 0, 1000, parent);
    progress.setWindowTitle(tr("导出金字塔"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    Pyramid::Result result;
    std::future<Pyramid::Result> work;
    try {
        // The async policy is what lets the loop end: a deferred task would run only at get, and
        // wait_for would never report ready.
        work = std::async(std::launch::async, [&] { return pyramid.Write(picture, s); });
    } catch (const std::system_error&) {
        // No thread could be started: the pyramid is written on this one, work stays invalid and
        // the loop is passed over.
        result = pyramid.Write(picture, s);
    }
    if (work.valid()) {
        while (work.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
            // The bar runs in thousandths: 150 of 600 gives 250. The divisor is at least 1, even
            // if the writer reports a total of 0.
            progress.setValue(int(done * 1000 / std::max(1LL, total.load())));
            if (progress.wasCanceled())
                cancel = true;
            // Lets the click on 取消 arrive. Cancelling only sets the flag; the loop goes on until
            // Write returns, since the thread still uses the locals here.
            QApplication::processEvents();
        }
        result = work.get();
    }
    progress.reset();
    // A cancelled run ends without a message, even if Write finished before it saw the flag.
    if (cancel)
        return;
    if (!result.ok) {
        KorvelMessageBox::Show(parent, tr("金字塔没有写完：%1").arg(result.error));
        return;
    }
    const int written = int(std::min(result.tiles, 1000000000LL));
    KorvelMessageBox::Show(parent, tr("金字塔已写出：%n 个图块，用浏览器打开 %1 查看", nullptr, written)
                                       .arg(QDir::toNativeSeparators(QDir(s.folder).filePath(s.name + QStringLiteral(".html")))));
}
