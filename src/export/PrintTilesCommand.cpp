/*
 * Asks how to spread a picture over printed sheets and writes them as a PDF. Run collects the
 * picture's size, the selected area, a resolution and a file name, and gives them to the dialog. A
 * change to a connected control leads to Update, which lays the sheets out with the current
 * settings and shows either their number or the reason they cannot be printed. After OK, Run reads
 * the settings from the closed dialog and hands them with the image to PrintTiles.
 */
#include "export/PrintTilesCommand.h"

#include "codec/PictureMetadata.h"
#include "doc/CKorvelDoc.h"
#include "image/Picture.h"
#include "ui/KorvelMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDlgPrintTiles::CDlgPrintTiles(QWidget* parent, const Rect& picture, const Rect& layer, double dpi, const QString& file)
    : CSettingsDialog(parent, tr("打印拼贴"))
    , m_picture(picture)
    , m_layer(layer)
{
    m_paper = new QComboBox(this);
    m_paper->addItems({ QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("Letter") });
    m_landscape = new QCheckBox(tr("横向"), this);
    m_overlap = new QDoubleSpinBox(this);
    m_overlap->setRange(0, 100);
    m_overlap->setValue(10);
    m_overlap->setSuffix(tr(" 毫米"));
    m_marks = new QCheckBox(tr("裁切和套准标记"), this);
    m_marks->setChecked(true);
    m_dpi = new QDoubleSpinBox(this);
    m_dpi->setRange(10, 10000);
    m_dpi->setDecimals(0);
    // Range and decimals are set before this, so the given value is fitted to them: 299.7 becomes
    // 300 and 5 becomes 10. Printing uses the value in the box, not the dpi passed in.
    m_dpi->setValue(dpi);
    m_dpi->setSuffix(QStringLiteral(" dpi"));
    m_onlyLayer = new QCheckBox(tr("只打印选定图层的区域"), this);
    m_onlyLayer->setEnabled(!layer.IsRectEmpty());
    m_file = new QLineEdit(QDir::toNativeSeparators(file), this);
    QHBoxLayout* fileRow = WithBrowse(m_file, IDC_PRINT_BROWSE, [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("PDF 文件"), m_file->text(), tr("PDF 文件 (*.pdf)"));
        if (!f.isEmpty())
            m_file->setText(QDir::toNativeSeparators(f));
    });

    auto* form = new QFormLayout;
    auto* paperRow = new QHBoxLayout;
    paperRow->addWidget(m_paper);
    paperRow->addWidget(m_landscape);
    paperRow->addStretch();
    form->addRow(tr("纸张："), paperRow);
    form->addRow(tr("重叠："), m_overlap);
    form->addRow(tr("打印分辨率："), m_dpi);
    form->addRow(tr("PDF 文件："), fileRow);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(m_marks);
    top->addWidget(m_onlyLayer);
    top->addWidget(StatusLine());
    top->addWidget(Buttons());
    resize(520, sizeHint().height());

    SetDlgItem(IDC_PRINT_PAPER, m_paper);
    SetDlgItem(IDC_PRINT_LANDSCAPE, m_landscape);
    SetDlgItem(IDC_PRINT_OVERLAP, m_overlap);
    SetDlgItem(IDC_PRINT_MARKS, m_marks);
    SetDlgItem(IDC_PRINT_DPI, m_dpi);
    SetDlgItem(IDC_PRINT_LAYER, m_onlyLayer);
    SetDlgItem(IDC_PRINT_FILE, m_file);
    SetDlgItem(IDC_PRINT_STATUS, StatusLine());

    connect(m_paper, &QComboBox::currentIndexChanged, this, &CDlgPrintTiles::Update);
    for (QCheckBox* b : { m_landscape, m_onlyLayer })
        connect(b, &QCheckBox::toggled, this, &CDlgPrintTiles::Update);
    for (QDoubleSpinBox* b : { m_overlap, m_dpi })
        connect(b, &QDoubleSpinBox::valueChanged, this, &CDlgPrintTiles::Update);
    connect(m_file, &QLineEdit::textChanged, this, &CDlgPrintTiles::Update);
    Update();
}

PrintTiles::Settings CDlgPrintTiles::Settings() const
{
    PrintTiles::Settings s;
    // Follows the order of the items added in the constructor; a change there must be made here
    // too. An index other than 1 or 2 gives A4.
    s.paper = m_paper->currentIndex() == 1 ? PrintTiles::Paper::A3
        : m_paper->currentIndex() == 2     ? PrintTiles::Paper::Letter
                                           : PrintTiles::Paper::A4;
    s.landscape = m_landscape->isChecked();
    s.overlapMm = m_overlap->value();
    s.marks = m_marks->isChecked();
    s.dpi = m_dpi->value();
    // An empty rectangle stands for the whole picture; Update puts m_picture in its place before
    // the layout.
    s.part = m_onlyLayer->isChecked() ? m_layer : Rect();
    return s;
}

QString CDlgPrintTiles::File() const
{
    return QDir::fromNativeSeparators(m_file->text().trimmed());
}

void CDlgPrintTiles::Update()
{
    const PrintTiles::Settings s = Settings();
    const Rect part = s.part.IsRectEmpty() ? m_picture : s.part;
    const std::vector<PrintTiles::Sheet> sheets = PrintTiles::Layout(s, part, s.dpi);
    QString why;
    if (File().isEmpty())
        why = tr("请给出 PDF 文件的名称");
    else if (sheets.empty())
        why = tr("重叠太大，纸上没有留下打印的地方");
    // Takes the last sheet as the one with the highest column and row, both counted from 0: column
    // 2 and row 1 mean 3 × 2 sheets, and 7 pages with the overview.
    const int columns = sheets.empty() ? 0 : sheets.back().column + 1, rows = sheets.empty() ? 0 : sheets.back().row + 1;
    // Pixels divided by dpi are inches, and an inch is 25.4 millimetres: 3000 pixels at 300 dpi
    // are 254 mm.
    ShowOutcome(why.isEmpty(), why.isEmpty() ? tr("%1 × %2 毫米，%3 × %4 张纸，连总览共 %n 页", nullptr, int(sheets.size()) + 1)
                                                   .arg(std::lround(part.Width() * 25.4 / s.dpi))
                                                   .arg(std::lround(part.Height() * 25.4 / s.dpi))
                                                   .arg(columns)
                                                   .arg(rows)
                                             : why);
}

void PrintTilesCommand::Run(QWidget* parent, CKorvelDoc* doc)
{
    if (!doc || !doc->HasPicture())
        return;
    const Picture* picture = doc->GetImage();
    const Rect whole(0, 0, picture->GetWidth(), picture->GetHeight());
    const Rect layer = doc->SelectedArea();
    const double dpi = PrintTiles::DpiOf(PrintTiles::Settings(), picture->Metadata().get());
    const QFileInfo info(doc->GetPathName());
    // completeBaseName drops only the last suffix, so a.b.jpg offers a.b.pdf beside the picture. A
    // picture without a path offers a file in the home folder.
    const QString file = doc->GetPathName().isEmpty() ? QDir::home().filePath(tr("拼贴.pdf"))
                                                      : info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    CDlgPrintTiles dlg(parent, whole, layer, dpi, file);
    if (dlg.DoModal() != CDlgPrintTiles::IDOK)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PrintTiles printer;
    // Run waits here until the PDF is done, hence the wait cursor. The dialog is closed but its
    // controls live as long as dlg, so they can still be read.
    const PrintTiles::Result result = printer.WriteImage(picture->Image(), dlg.Settings().dpi, dlg.Settings(), dlg.File());
    QApplication::restoreOverrideCursor();
    // Both texts of the failure message go into one arg call, so a %2 in the file name is left as
    // it is.
    KorvelMessageBox::Show(parent, result.ok ? tr("已写出 %1：%n 页", nullptr, result.pages).arg(QDir::toNativeSeparators(dlg.File()))
                                             : tr("没有写出 %1：%2").arg(QDir::toNativeSeparators(dlg.File()), result.error));
}
