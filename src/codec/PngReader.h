#pragma once

#include "codec/RowSource.h"

#include <memory>

class QIODevice;

// PNG through libpng, a row at a time: every colour type and depth. Gray
// stays gray (8 or 16 bits), palettes and low depths expand to 8 bits,
// tRNS becomes alpha, 16-bit files keep 16 bits (see RowSource for the
// layouts). Interlaced files are decoded whole on the first read, since
// their passes cover the whole picture, the first pass (every eighth row
// and column) offered as an early look; the rest stream. The colour
// profile, gamma, sRGB intent and density go into Metadata() (the samples
// stay as stored, not gamma-corrected); text chunks are passed over
// unread, so a giant zTXt costs neither memory nor time to inflate.
//
// A header that claims more pixels than the file's compressed data could
// ever inflate to is refused at once; so are damaged chunks (libpng's CRC
// checks on everything it reads) and data ending early.
class PngReader : public RowSource {
public:
    PngReader();
    ~PngReader() override;

    // device is open for reading at the signature; size is the bytes it
    // holds. The reader keeps it.
    bool Open(std::unique_ptr<QIODevice> device, qint64 size);
    int ReadRows(uchar* dest, qsizetype stride, int count) override;
    bool DeferRowFinish() override;
    void FinishRows(uchar* rows, qsizetype stride, int count) const override;
    void WatchEarlyDecode(EarlyProgress progress, EarlyLook look) override;

    bool IsInterlaced() const;

private:
    // The picture as the first pass of an interlaced file shows it, at an
    // eighth of its size each way; null without the memory for it.
    QImage FirstPass(qsizetype rowBytes) const;
    void FinishRows(uchar* rows, qsizetype stride, int count, int width) const;

    struct Impl;
    std::unique_ptr<Impl> m_d;
};
