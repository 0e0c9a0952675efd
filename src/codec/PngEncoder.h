#pragma once

#include "codec/PieceEncoder.h"

#include <memory>

// PNG pieces through libpng, row by row: 8-bit RGB or gray, and RGBA and
// 16-bit gray, RGB and RGBA as the rows carry them; the source's ICC
// profile (iCCP), density (pHYs) and, when kept, EXIF (eXIf).
class PngEncoder : public PieceEncoder {
public:
    PngEncoder();
    ~PngEncoder() override;
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    bool TakesRows(QImage::Format format) const override;
    bool Begin(QIODevice* device, int width, int height, bool gray) override;
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count) override;
    int RowsWritten() const override;
    bool Finish() override;
    const QString& LastError() const override;
    // zlib's fastest level for the following Begin, for big pictures whose
    // size matters less than the time they take (a rejoined strip).
    void SetFast(bool fast);

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};
