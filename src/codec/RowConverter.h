#pragma once

#include "codec/PieceEncoder.h"

#include <QRgb>

#include <memory>
#include <vector>

// Stands in front of an encoder that cannot keep what the rows carry: 16-bit
// samples are rounded once to 8 bits, and alpha, where the encoder has
// none, is laid over a background colour (JPEG pieces of a transparent
// picture). Everything else is the inner encoder's.
class RowConverter : public PieceEncoder {
public:
    // from: the rows' layout (see PieceEncoder::SetRows); inner takes to.
    RowConverter(std::unique_ptr<PieceEncoder> inner, QImage::Format from, QImage::Format to, QRgb background);

    // The layout inner should take for rows of from: alpha where it keeps
    // alpha, gray for gray, else 8-bit colour.
    static QImage::Format Target(const PieceEncoder& inner, QImage::Format from);

    bool Begin(QIODevice* device, int width, int height, bool gray) override;
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count) override;
    int RowsWritten() const override { return m_inner->RowsWritten(); }
    bool Finish() override { return m_inner->Finish(); }
    const QString& LastError() const override { return m_error.isEmpty() ? m_inner->LastError() : m_error; }

private:
    std::unique_ptr<PieceEncoder> m_inner;
    QImage::Format m_from;
    QImage::Format m_to;
    QRgb m_background;
    int m_width = 0;
    std::vector<uchar> m_row;
    QString m_error;
};
