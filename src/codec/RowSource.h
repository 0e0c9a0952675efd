#pragma once

#include "codec/PictureMetadata.h"
#include "codec/RowLayout.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>

// A picture file read from its top row to its bottom one, a band at a time,
// so a cutter can hold a few bands instead of the whole picture. The rows
// come in one of RowLayout's QImage layouts (Format()), which says what
// they carry.
// Rows are as stored: Orientation() says how the picture is turned to be
// upright (EXIF's numbering, 1 = as stored).
//
// Every failing call returns false (or -1) with LastError() set, a reason in
// Chinese ready for a message box; a source that failed is used up.
// OpenRowSource (codec/OpenRowSource.h) picks the reader for a file.
class RowSource {
public:
    virtual ~RowSource() = default;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    QImage::Format Format() const { return m_format; }
    int Orientation() const { return m_orientation; }
    int BytesPerPixel() const { return QImage::toPixelFormat(m_format).bitsPerPixel() / 8; }
    // Bytes the source holds itself while reading (whole-picture buffers of
    // interlaced PNGs and WebP, a row of TIFF tiles).
    qint64 WorkingMemory() const { return m_working; }
    // Something the user should know about what is read (the first frame of
    // an animation, the first page of several); empty for most files.
    const QString& Note() const { return m_note; }
    const PictureMetadata& Metadata() const { return m_metadata; }

    // Reads up to count rows into dest, dest + stride, ...; each needs
    // Width() * BytesPerPixel() bytes. Returns the rows written (0 after the
    // last one) or -1 on failure.
    virtual int ReadRows(uchar* dest, qsizetype stride, int count) = 0;
    // Before the first read: how many threads may decode (a hint; formats
    // that decode on one thread pass over it).
    virtual void SetDecodeThreads(int) { }
    // Whether the source decodes in bursts between which it hands out the
    // rows it holds (a row of TIFF tiles): whoever uses the rows waits while
    // it decodes, so its bursts may take every thread.
    virtual bool DecodesInBursts() const { return false; }
    // Before the first read, by a caller that reads on one thread and uses
    // the rows on others: the source may leave a last step of every row
    // undone (one that needs nothing but the row, as a byte-order swap), so
    // that the threads using the rows take it off the reading one. Returns
    // whether it did; then every row read goes through FinishRows once
    // before it is used.
    virtual bool DeferRowFinish() { return false; }
    // That last step, on rows read while it was deferred; safe on any thread.
    virtual void FinishRows(uchar* /*rows*/, qsizetype /*stride*/, int /*count*/) const { }
    // For a source whose first row needs much of the file read (an
    // interlaced PNG decodes every pass before it), set before the first
    // read: progress hears how much of that is done (done of total), and
    // look gets the picture at an eighth of its size each way (every eighth
    // row and column, in Format()) as soon as it is known. Both are called
    // on the reading thread from within ReadRows; progress must not throw,
    // and stops the read (ReadRows fails) by returning false.
    using EarlyProgress = std::function<bool(qint64 done, qint64 total)>;
    using EarlyLook = std::function<void(const QImage& look)>;
    virtual void WatchEarlyDecode(EarlyProgress /*progress*/, EarlyLook /*look*/) { }
    // Parts of the picture read side by side, each on a thread of its own.
    // PartSkipCost(), asked first, before any read, on this thread: what a
    // part pays for every row above its top, against decoding the row (0
    // where it starts afresh), below 0 where the format reads only from the
    // top (the default). Then OpenPart may be called on any thread, several
    // at once: a reader of the same picture whose first read gives row top,
    // reading this source's file, so this source must outlive it and is
    // itself not read. Null with *why when it cannot be had.
    virtual double PartSkipCost() { return -1; }
    virtual std::unique_ptr<RowSource> OpenPart(int /*top*/, QString* why)
    {
        *why = QString();
        return nullptr;
    }
    int NextRow() const { return m_next; }
    // After the last row: false when what follows the pixels shows damage.
    virtual bool Finish() { return true; }
    const QString& LastError() const { return m_error; }

protected:
    // What a file's data can back: a compressed stream inflates by at most
    // about a thousand to one (deflate's limit; LZW and JPEG reach no more
    // in practice), so a header claiming more is refused before anything
    // is spent on it.
    static constexpr qint64 kMaxInflation = 1100;
    static constexpr qint64 kInflationAllowance = qint64(16) << 20;
    // Why a picture of rawBytes cannot come out of fileBytes; empty if it can.
    static QString BombRefusal(qint64 rawBytes, qint64 fileBytes);
    // How many of count rows a read takes: -1 once the source failed, 0
    // after the last row, else count cut to the rows left.
    int RowsFor(int count) const
    {
        if (!m_error.isEmpty())
            return -1;
        return std::max(0, std::min(count, m_height - m_next));
    }
    int Fail(const QString& why)
    {
        m_error = why;
        return -1;
    }

    int m_width = 0;
    int m_height = 0;
    QImage::Format m_format = QImage::Format_Invalid;
    int m_orientation = 1;
    qint64 m_working = 0;
    int m_next = 0;
    QString m_error;
    QString m_note;
    PictureMetadata m_metadata;
};
