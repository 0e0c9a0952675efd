#pragma once

#include "codec/PieceEncoder.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class QByteArray;
class QIODevice;
struct JpegBlockLayout;
struct JpegBlockRow;

// Streaming JPEG encoder over libjpeg-turbo; every libjpeg structure and its
// setjmp/longjmp error handling stay inside the .cpp.
//
// The one JPEG encoding of the program: baseline JFIF, quality 90, standard
// Huffman tables, accurate integer DCT, not progressive; colour as YCbCr
// with 4:2:0 chroma subsampling, gray as one component. Everything that
// writes JPEG files goes through this class, so the same pixels always give
// the same bytes, whether written at once or fed in bands.
//
// Use:
//     JpegEncoder enc;
//     if (!enc.Begin(&device, width, height, gray)) -> enc.LastError()
//     for each band:
//         if (!enc.WriteRows(firstRow, stride, rowCount)) -> enc.LastError()
//     if (!enc.Finish()) -> enc.LastError()
//
// Input rows: colour = 4 bytes per pixel, B, G, R, X in memory order (a
// QImage::Format_RGB32 scanline; X is ignored); gray = one byte per pixel
// (a QImage::Format_Grayscale8 scanline). stride is the byte distance between
// row starts and may be negative.
//
// Output goes to an open QIODevice (written through a buffer; a short write,
// e.g. a full disk, fails the call with a reason) or appended to a
// QByteArray. A failure aborts the encoding; the sink may hold a partial
// stream, which the caller discards (Picture::Save writes through an
// AtomicFile for that reason). Reasons are in Chinese, ready for a message box.
// Destroying an encoder before Finish() abandons the stream.
class JpegEncoder : public PieceEncoder {
public:
    static constexpr int Quality = 90;

    JpegEncoder();
    ~JpegEncoder() override;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Width and height 1..65500. Writes the headers at once.
    bool Begin(QIODevice* device, int width, int height, bool gray) override;
    bool Begin(QByteArray* out, int width, int height, bool gray);

    // Encodes count rows starting at firstRow. Rows beyond the height given
    // to Begin are an error.
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count) override;
    int RowsWritten() const override;

    // Writes the end of the stream and flushes it; all rows must be written.
    bool Finish() override;

    const QString& LastError() const override;

    // --- Beyond the one encoding (other qualities, lossless pieces) ---
    // Quality 1..100 for the following Begin (default Quality).
    void SetQuality(int quality);
    // A lossless piece: the DCT blocks of a width x height part of a source
    // JPEG whose top-left corner is MCU column leftMcu of some MCU row, with
    // the source's sampling and quantisation tables; baseline, standard
    // Huffman tables. Then one WriteBlockRow per MCU row of the piece, top
    // to bottom (the source's rows, from the piece's first on), then
    // Finish(). The rows are only read, so several pieces may read one row
    // at the same time.
    bool BeginBlocks(QIODevice* device, const JpegBlockLayout& source, int leftMcu, int width, int height);
    bool WriteBlockRow(const JpegBlockRow& row);
    // MCU rows the piece still needs.
    int BlockRowsLeft() const;

private:
    bool Prepare(QIODevice* device, QByteArray* array, int width, int height, const QByteArray& profile);

    struct Impl;
    std::unique_ptr<Impl> m_d;
};
