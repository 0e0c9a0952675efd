#pragma once

#include "codec/PieceEncoder.h"

#include <vector>

// WebP pieces through libwebp, lossy (quality 0..100) or lossless, with the
// source's ICC profile (ICCP) and, when kept, EXIF. WebP has no row-by-row
// encoder: the rows are gathered and the piece encoded at Finish(), so a
// piece costs its own size in memory while it is written.
class WebpEncoder : public PieceEncoder {
public:
    WebpEncoder(bool lossless, int quality);

    bool TakesRows(QImage::Format format) const override
    {
        return format == QImage::Format_ARGB32 || PieceEncoder::TakesRows(format);
    }
    bool Begin(QIODevice* device, int width, int height, bool gray) override;
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count) override;
    int RowsWritten() const override { return m_rows; }
    bool Finish() override;
    const QString& LastError() const override { return m_error; }

private:
    bool Fail(const QString& reason);

    bool m_lossless;
    int m_quality;
    QIODevice* m_device = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_gray = false;
    bool m_alpha = false;
    int m_rows = 0;
    bool m_started = false;
    std::vector<uchar> m_pixels; // BGRX (or BGRA), width * 4 bytes a row
    QString m_error;
};
