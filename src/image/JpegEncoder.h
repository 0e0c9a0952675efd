#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QByteArray;
class QIODevice;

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
class JpegEncoder {
public:
    static constexpr int Quality = 90;

    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Width and height 1..65500. Writes the headers at once.
    bool Begin(QIODevice* device, int width, int height, bool gray);
    bool Begin(QByteArray* out, int width, int height, bool gray);

    // Encodes count rows starting at firstRow. Rows beyond the height given
    // to Begin are an error.
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count);
    int RowsWritten() const;

    // Writes the end of the stream and flushes it; all rows must be written.
    bool Finish();

    const QString& LastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};
