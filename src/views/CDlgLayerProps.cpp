#include "views/CDlgLayerProps.h"

#include "doc/CKorvelDoc.h"
#include "pieces/ExportPlan.h"
#include "pieces/LosslessCheck.h"

#include "ui/KorvelMessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Places may lie off the picture, as a drawn layer's may; sizes are at least
// one pixel. The limits keep right and bottom inside int.
constexpr int kLimit = INT_MAX / 2;

QSpinBox* MakeField(int minimum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, kLimit);
    box->setValue(value);
    box->setAccelerated(true);
    return box;
}

} // namespace

CDlgLayerProps::CDlgLayerProps(QWidget* parent, const Rect& rect, const QString& name, const LayerOutput& output)
    : CDialog(parent)
{
    setWindowTitle(tr("图层属性"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const Rect r = rect.Normalized();
    m_x = MakeField(-kLimit, r.left, this);
    m_y = MakeField(-kLimit, r.top, this);
    m_w = MakeField(1, r.Width(), this);
    m_h = MakeField(1, r.Height(), this);
    m_name = new QLineEdit(name, this);
    m_name->setMaxLength(LayerName::kMaxLength);
    m_name->setPlaceholderText(tr("（无，用序号）"));
    // What the layer asks of its own file; the first entry of each leaves
    // it to the save dialog.
    const QString asSaved = tr("按保存设置");
    m_format = new QComboBox(this);
    m_format->addItem(asSaved);
    m_format->addItem(QStringLiteral("JPEG"), int(PieceFormat::Kind::Jpeg));
    m_format->addItem(QStringLiteral("PNG"), int(PieceFormat::Kind::Png));
    m_format->addItem(QStringLiteral("WebP"), int(PieceFormat::Kind::Webp));
    if (output.kind)
        m_format->setCurrentIndex(m_format->findData(int(*output.kind)));
    m_quality = new QSpinBox(this);
    m_quality->setRange(-1, 100);
    m_quality->setSpecialValueText(asSaved);
    m_quality->setValue(output.quality ? *output.quality : -1);
    m_lossless = new QComboBox(this);
    m_lossless->addItems({ asSaved, tr("是"), tr("否") });
    m_lossless->setCurrentIndex(output.lossless ? (*output.lossless ? 1 : 2) : 0);
    // The layer's one file at a part of its size, in whole percent.
    m_scale = new QSpinBox(this);
    m_scale->setRange(0, 100);
    m_scale->setSuffix(QStringLiteral(" %"));
    m_scale->setSpecialValueText(asSaved);
    m_scale->setValue(output.scale ? std::max(1, int(std::lround(*output.scale * 100))) : 0);
    m_givenScale = output.scale;
    m_form = new QFormLayout(this);
    m_form->addRow(tr("X："), m_x);
    m_form->addRow(tr("Y："), m_y);
    m_form->addRow(tr("宽度："), m_w);
    m_form->addRow(tr("高度："), m_h);
    m_form->addRow(tr("名称："), m_name);
    m_form->addRow(tr("文件格式："), m_format);
    m_form->addRow(tr("质量："), m_quality);
    m_form->addRow(tr("无损："), m_lossless);
    m_form->addRow(tr("缩放："), m_scale);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    m_form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    SetDlgItem(IDOK, buttons->button(QDialogButtonBox::Ok));
    SetDlgItem(IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    SetDlgItem(IDC_LAYER_X, m_x);
    SetDlgItem(IDC_LAYER_Y, m_y);
    SetDlgItem(IDC_LAYER_W, m_w);
    SetDlgItem(IDC_LAYER_H, m_h);
    SetDlgItem(IDC_LAYER_NAME, m_name);
    SetDlgItem(IDC_LAYER_FORMAT, m_format);
    SetDlgItem(IDC_LAYER_QUALITY, m_quality);
    SetDlgItem(IDC_LAYER_LOSSLESS, m_lossless);
    SetDlgItem(IDC_LAYER_SCALE, m_scale);
    m_x->setFocus();
    m_x->selectAll();
}

Rect CDlgLayerProps::GetRect() const
{
    return Rect(m_x->value(), m_y->value(), m_x->value() + m_w->value(), m_y->value() + m_h->value());
}

QString CDlgLayerProps::GetName() const
{
    return m_name->text().trimmed();
}

LayerOutput CDlgLayerProps::GetOutput() const
{
    LayerOutput out;
    if (m_format->currentIndex() > 0)
        out.kind = PieceFormat::Kind(m_format->currentData().toInt());
    if (m_quality->value() >= 0)
        out.quality = m_quality->value();
    if (m_lossless->currentIndex() > 0)
        out.lossless = m_lossless->currentIndex() == 1;
    if (m_scale->value() > 0) {
        // A scale read from a layout file (0.333) stays as it was unless changed.
        const bool untouched = m_givenScale && m_scale->value() == std::max(1, int(std::lround(*m_givenScale * 100)));
        out.scale = untouched ? *m_givenScale : m_scale->value() / 100.0;
    }
    return out;
}

void CDlgLayerProps::accept()
{
    QString why;
    if (!LayerName::Check(GetName(), &why)) {
        KorvelMessageBox::Show(this, why);
        m_name->setFocus();
        m_name->selectAll();
        return;
    }
    CDialog::accept();
}

void CDlgLayerProps::SetNote(std::function<QString(const Rect&)> note)
{
    m_noteFor = std::move(note);
    if (!m_note) {
        // Below the numbers, above the buttons; the rows above stay as they are.
        m_note = new QLabel(this);
        m_note->setWordWrap(true);
        // Wide enough for a reason in two or three lines.
        m_note->setMinimumWidth(m_note->fontMetrics().averageCharWidth() * 40);
        m_form->insertRow(4, m_note);
        SetDlgItem(IDC_LAYER_NOTE, m_note);
        for (QSpinBox* box : { m_x, m_y, m_w, m_h })
            connect(box, &QSpinBox::valueChanged, this, &CDlgLayerProps::UpdateNote);
    }
    UpdateNote();
}

void CDlgLayerProps::UpdateNote()
{
    if (!m_note || !m_noteFor)
        return;
    m_note->setText(m_noteFor(GetRect()));
    // A longer reason takes more lines: the dialog grows to show it whole.
    m_form->activate();
    const int needed = m_form->totalHeightForWidth(width());
    if (isVisible() && needed > height())
        resize(width(), needed);
}

bool CDlgLayerProps::EditLayer(QWidget* parent, CKorvelDoc* doc, int index, bool blocks)
{
    if (!doc || index < 0 || index >= doc->LayerCount())
        return false;
    const CutLayer& layer = *doc->Layer(index);
    CDlgLayerProps dialog(parent, layer.GetRect(), layer.Name(), layer.Output());
    // Typed numbers are taken as they are, never moved onto the grid; who
    // asked for the grid is told what the numbers mean for the export.
    const Picture& picture = *doc->GetImage();
    if (blocks && !LosslessCheck::BlockSize(picture).isEmpty() && picture.Metadata()) {
        const std::shared_ptr<const PictureMetadata> source = picture.Metadata();
        const int width = picture.GetWidth(), height = picture.GetHeight();
        const bool adjusted = !layer.Adjustments().empty();
        dialog.SetNote([source, width, height, adjusted](const Rect& r) {
            const ExportPlan plan = ExportPlan::Make({}, width, height, { ExportPlan::Layer { r, QSize(), 0 } });
            const QString why = LosslessCheck::CopyRefusal(*source, plan.pieces.front().cut, adjusted);
            return why.isEmpty() ? tr("无损导出时直接复制 JPEG 块。") : tr("无损导出时将重新编码：%1").arg(why);
        });
    }
    if (dialog.DoModal() != IDOK)
        return false;
    return doc->EditLayer(index, dialog.GetRect(), dialog.GetName(), dialog.GetOutput());
}
