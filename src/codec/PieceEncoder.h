#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;
struct PictureMetadata;

// An encoder that takes a piece's rows from top to bottom and writes one
// file into a device: JPEG, PNG or WebP. Every encoder takes the same rows:
// colour = 4 bytes per pixel, B, G, R, X in memory order (a
// QImage::Format_RGB32 scanline); gray = one byte per pixel
// (QImage::Format_Grayscale8). stride may be negative.
//
// Use:
//     auto enc = format.MakeEncoder(metadata);   (a PieceFormat)
//     if (!enc->Begin(&device, width, height, gray)) -> enc->LastError()
//     for each band: if (!enc->WriteRows(first, stride, rows)) -> enc->LastError()
//     if (!enc->Finish()) -> enc->LastError()
//
// A failure aborts the encoding; the device may hold a partial file, which
// the caller discards (pieces are written through an AtomicFile). Reasons
// are in Chinese, ready for a message box.
class PieceEncoder {
public:
    virtual ~PieceEncoder() = default;

    // What every piece carries besides its pixels: the source's ICC
    // profile and pixel density and, when keepExif, the rest of its EXIF
    // block (orientation 1, no thumbnail). Null: nothing. Call before Begin.
    void SetMetadata(std::shared_ptr<const PictureMetadata> metadata, bool keepExif);

    // Rows in a layout beyond the two above, set before Begin: any of
    // RowLayout's (Format_ARGB32 with alpha, not premultiplied;
    // Format_Grayscale16; Format_RGBX64 and Format_RGBA64, 16-bit R, G, B,
    // A). An encoder that keeps what a layout carries takes
    // it as it is (PNG: alpha and 16 bits; WebP: alpha); PieceFormat::
    // MakeEncoder puts a RowConverter in front of the others. Begin's gray
    // is then ignored.
    virtual bool TakesRows(QImage::Format format) const
    {
        return format == QImage::Format_Grayscale8 || format == QImage::Format_RGB32;
    }
    void SetRows(QImage::Format format) { m_rowFormat = format; }

    virtual bool Begin(QIODevice* device, int width, int height, bool gray) = 0;
    virtual bool WriteRows(const uchar* firstRow, qsizetype stride, int count) = 0;
    virtual int RowsWritten() const = 0;
    // Writes the end of the file; all rows must have been written.
    virtual bool Finish() = 0;
    virtual const QString& LastError() const = 0;

protected:
    // False with *error set when device cannot take the file.
    static bool Writable(QIODevice* device, QString* error);
    // Why device refused bytes, in words for a message box.
    static QString WriteFailure(QIODevice* device);

    // The EXIF block to write for a width x height piece; empty for none.
    QByteArray ExifFor(int width, int height) const;
    // The source's ICC profile when it describes pixels like the piece's
    // (an RGB profile for colour, a gray one for gray); a CMYK file's
    // profile does not fit its pixels once they are converted to RGB.
    QByteArray ProfileFor(bool gray) const;

    // The layout of the rows, or Format_Invalid: as Begin's gray says.
    QImage::Format RowFormat(bool gray) const
    {
        return m_rowFormat != QImage::Format_Invalid ? m_rowFormat : gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    }

    std::shared_ptr<const PictureMetadata> m_metadata;
    bool m_keepExif = false;
    QImage::Format m_rowFormat = QImage::Format_Invalid;
};
