#pragma once

#include "codec/PieceFormat.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The file format part of the batch-save settings: JPEG (quality 90 by
// default, or the quality the source was saved with, and block copies where
// a layer allows them), PNG, or WebP lossy or lossless, and whether the
// source's EXIF goes along, and for JPEG the colour transparent pixels are
// laid on (white unless changed; a colour name or #RRGGBB). Its defaults are the program's one encoding,
// so a user who never touches it gets the same files as before.
class SaveFormatBox : public QGroupBox {
    Q_OBJECT
public:
    // Items of the format list, in order.
    enum FormatItem { ItemJpeg, ItemPng, ItemWebp, ItemWebpLossless };

    explicit SaveFormatBox(QWidget* parent = nullptr);

    PieceFormat Format() const;
    void SetFormat(const PieceFormat& format);

    QComboBox* FormatList() const { return m_kind; }
    QSpinBox* Quality() const { return m_quality; }
    QCheckBox* SourceQuality() const { return m_sourceQuality; }
    QCheckBox* Lossless() const { return m_lossless; }
    QCheckBox* KeepExif() const { return m_keepExif; }
    QLineEdit* Background() const { return m_background; }

signals:
    void formatChanged();

private:
    // Shows only the choices that mean something for the chosen format.
    void UpdateEnabled();

    QComboBox* m_kind;
    QLabel* m_qualityLabel;
    QSpinBox* m_quality;
    QCheckBox* m_sourceQuality;
    QCheckBox* m_lossless;
    QCheckBox* m_keepExif;
    QLabel* m_backgroundLabel;
    QLineEdit* m_background;
};
