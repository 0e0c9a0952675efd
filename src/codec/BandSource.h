#pragma once

#include <QString>
#include <QtGlobal>

// Rows of a picture, top to bottom, as the cut job's band cutter reads
// them: JpegDecoder is one; any reader that can hand out its rows in order
// can be another. Rows are 8-bit gray (IsGray()) or 4-byte B, G, R, 0xFF
// in memory order (a QImage::Format_RGB32 scanline), in the picture's
// stored order. Every failing call returns false (or -1) with LastError()
// set, in words for a message.
class BandSource {
public:
    virtual ~BandSource() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool IsGray() const = 0;
    // Before the first row.
    virtual bool Start() = 0;
    // Up to count rows into dest, dest + stride, ...; the number of rows
    // written (0 once all are read) or -1.
    virtual int ReadRows(uchar* dest, qsizetype stride, int count) = 0;
    // Passes over up to count rows; the number passed or -1.
    virtual int SkipRows(int count) = 0;
    // The row the next ReadRows writes.
    virtual int NextRow() const = 0;
    // After the last row: checks what follows the pixels.
    virtual bool Finish() = 0;
    virtual const QString& LastError() const = 0;
};
