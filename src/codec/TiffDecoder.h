#pragma once

#include "codec/RowSource.h"

#include <QByteArray>

#include <memory>

// TIFF and BigTIFF through libtiff, a band at a time: strips are read row by
// row, tiles a row of tiles at a time (on several threads when asked), so
// memory follows the width, not the picture. One page (directory) is read, the first unless asked.
//
// 8- and 16-bit gray, RGB and RGBA (contiguous samples, any compression
// libtiff was built with, JPEG's YCbCr handed back as RGB) keep their depth
// and their alpha, associated alpha turned unassociated; white-is-zero gray
// is turned round. Everything else libtiff can show (palettes, CMYK, 1 to 4
// bits, separate planes, subsampled YCbCr) goes through libtiff's RGBA
// reader, 8 bits. The orientation tag is reported, not applied.
//
// libtiff's own checks (offsets past the end, damaged codes) fail the read
// with its message; a compression libtiff lacks, a header claiming more than
// its data can back, or a page that is not there is refused at Open.
class TiffDecoder : public RowSource {
public:
    TiffDecoder();
    ~TiffDecoder() override;

    bool OpenFile(const QString& path, int page);
    // data must outlive the decoder.
    bool OpenMemory(const QByteArray& data, int page);
    int ReadRows(uchar* dest, qsizetype stride, int count) override;
    // Tiles of a file are decoded on up to threads threads, each with a
    // handle of its own on the file (strips and memory: one thread).
    void SetDecodeThreads(int threads) override;
    bool DecodesInBursts() const override;

    int PageCount() const;
    bool IsTiled() const;

private:
    struct Impl;
    bool Setup(int page, qint64 fileSize);
    std::unique_ptr<Impl> m_d;
};
