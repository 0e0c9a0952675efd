/*
 * Builds a group of controls for choosing how pictures are encoded and translates between them and
 * a PieceFormat value. SetFormat fills the controls without formatChanged going out, Format reads
 * them back, and UpdateEnabled greys out what the chosen kind does not use. No state is kept
 * beside the controls: a greyed one holds its setting for when its kind is chosen again, while
 * Format leaves PieceFormat's default in the fields that do not apply.
 */
#include "export/SaveFormatBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

SaveFormatBox::SaveFormatBox(QWidget* parent)
    : QGroupBox(tr("文件格式"), parent)
{
    m_kind = new QComboBox(this);
    // The entries stand in the order of FormatItem, since Format and SetFormat use the enum values
    // as list indexes.
    m_kind->addItems({ QStringLiteral("JPEG"), tr("PNG（无损）"), tr("WebP（有损）"),
        tr("WebP（无损）") });
    m_qualityLabel = new QLabel(tr("质量："), this);
    m_quality = new QSpinBox(this);
    m_sourceQuality = new QCheckBox(tr("与原图相同质量"), this);
    m_lossless = new QCheckBox(tr("无损导出（可用时）"), this);
    m_lossless->setToolTip(tr("未调整过、左上角在原图 JPEG 块网格上的图层直接复制原图的数据，不重新编码"));
    m_keepExif = new QCheckBox(tr("保留 EXIF 信息"), this);
    m_keepExif->setToolTip(tr("拍摄时间、相机等信息随图片保存（方向改为正向，不含缩略图）"));
    m_backgroundLabel = new QLabel(tr("透明处底色："), this);
    m_background = new QLineEdit(this);
    m_background->setToolTip(tr("JPEG 没有透明：透明的像素铺在这个颜色上（颜色名或 #RRGGBB）"));
    m_background->setObjectName(QStringLiteral("IDC_SAVE_BACKGROUND"));
    m_kind->setObjectName(QStringLiteral("IDC_SAVE_FORMAT"));
    m_quality->setObjectName(QStringLiteral("IDC_SAVE_QUALITY"));
    m_sourceQuality->setObjectName(QStringLiteral("IDC_SAVE_SAMEQUALITY"));
    m_lossless->setObjectName(QStringLiteral("IDC_SAVE_LOSSLESS"));
    m_keepExif->setObjectName(QStringLiteral("IDC_SAVE_EXIF"));

    auto* form = new QFormLayout;
    form->addRow(tr("格式："), m_kind);
    form->addRow(m_qualityLabel, m_quality);
    form->addRow(m_backgroundLabel, m_background);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_sourceQuality);
    layout->addWidget(m_lossless);
    layout->addWidget(m_keepExif);
    layout->addStretch();

    SetFormat(PieceFormat());

    // Connected ahead of formatChanged because Qt calls slots in connection order: a listener that
    // calls Format on a change of kind finds the quality already within the new range.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &SaveFormatBox::UpdateEnabled);
    connect(m_sourceQuality, &QCheckBox::toggled, this, &SaveFormatBox::UpdateEnabled);
    for (QCheckBox* box : { m_sourceQuality, m_lossless, m_keepExif })
        connect(box, &QCheckBox::toggled, this, &SaveFormatBox::formatChanged);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &SaveFormatBox::formatChanged);
    connect(m_quality, &QSpinBox::valueChanged, this, &SaveFormatBox::formatChanged);
    connect(m_background, &QLineEdit::textChanged, this, &SaveFormatBox::formatChanged);
}

PieceFormat SaveFormatBox::Format() const
{
    PieceFormat f;
    switch (m_kind->currentIndex()) {
    case ItemPng:
        f.kind = PieceFormat::Kind::Png;
        break;
    case ItemWebp:
    case ItemWebpLossless:
        f.kind = PieceFormat::Kind::Webp;
        f.webpLossless = m_kind->currentIndex() == ItemWebpLossless;
        break;
    default:
        break;
    }
    // A tick left in a greyed box must not leak into a PNG or WebP format, so these two are read
    // for JPEG alone.
    if (f.kind == PieceFormat::Kind::Jpeg) {
        f.sourceQuality = m_sourceQuality->isChecked();
        f.lossless = m_lossless->isChecked() ? PieceFormat::Lossless::Auto : PieceFormat::Lossless::Off;
    }
    // JPEG takes the number even when the source's quality is asked for and the spin box is
    // greyed.
    if (f.kind == PieceFormat::Kind::Jpeg || (f.kind == PieceFormat::Kind::Webp && !f.webpLossless))
        f.quality = m_quality->value();
    f.keepExif = m_keepExif->isChecked();
    // What cannot be read as a colour leaves the white.
    const QColor background = QColor::fromString(m_background->text().trimmed());
    // rgb() drops an alpha typed into the field: #80FF0000 gives opaque red.
    if (f.kind == PieceFormat::Kind::Jpeg && background.isValid())
        f.background = background.rgb();
    return f;
}

void SaveFormatBox::SetFormat(const PieceFormat& format)
{
    // The blockers last until the function returns, so they also silence the change of value that
    // UpdateEnabled may cause.
    const QSignalBlocker blockKind(m_kind);
    const QSignalBlocker blockQuality(m_quality);
    const QSignalBlocker blockSame(m_sourceQuality);
    const QSignalBlocker blockLossless(m_lossless);
    const QSignalBlocker blockExif(m_keepExif);
    const QSignalBlocker blockBackground(m_background);
    switch (format.kind) {
    case PieceFormat::Kind::Jpeg:
        m_kind->setCurrentIndex(ItemJpeg);
        break;
    case PieceFormat::Kind::Png:
        m_kind->setCurrentIndex(ItemPng);
        break;
    case PieceFormat::Kind::Webp:
        m_kind->setCurrentIndex(format.webpLossless ? ItemWebpLossless : ItemWebp);
        break;
    }
    // The minimum may still be 1 from JPEG, which would turn a WebP quality of 0 into 1. Opening
    // the range first lets the value in; UpdateEnabled then raises the minimum again for JPEG.
    m_quality->setRange(0, 100);
    m_quality->setValue(format.quality);
    m_sourceQuality->setChecked(format.sourceQuality);
    // The box has two states, so a setting other than Off comes back from Format as Auto.
    m_lossless->setChecked(format.lossless != PieceFormat::Lossless::Off);
    m_keepExif->setChecked(format.keepExif);
    m_background->setText(format.background == qRgb(255, 255, 255) ? QStringLiteral("white")
                                                                     : QColor(format.background).name());
    // Needed as a direct call, because the blocked signals did not trigger it.
    UpdateEnabled();
}

void SaveFormatBox::UpdateEnabled()
{
    const int item = m_kind->currentIndex();
    const bool jpeg = item == ItemJpeg;
    // JPEG qualities start at 1, lossy WebP ones at 0.
    m_quality->setMinimum(jpeg ? 1 : 0);
    // PNG and lossless WebP have no use for the number, nor has JPEG while it follows the source.
    // The EXIF box is not touched here, as Format reads it for every kind.
    const bool quality = (jpeg && !m_sourceQuality->isChecked()) || item == ItemWebp;
    m_quality->setEnabled(quality);
    m_qualityLabel->setEnabled(quality);
    m_sourceQuality->setEnabled(jpeg);
    m_lossless->setEnabled(jpeg);
    m_background->setEnabled(jpeg);
    m_backgroundLabel->setEnabled(jpeg);
}
