#pragma once

#include "image/JpegEncoder.h"

#include <QString>

#include <memory>

class AtomicFile;

// One piece on its way to disk: the program's JPEG encoder streaming into a
// temporary file beside the target, renamed over it only when complete. A
// target that exists but is not writable is never replaced. Destroying an
// unfinished writer discards the temporary file.
class PieceWriter {
public:
    PieceWriter();
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    bool Begin(const QString& path, int width, int height, bool gray);
    bool WriteRows(const uchar* firstRow, qsizetype stride, int count);
    int RowsWritten() const { return m_encoder.RowsWritten(); }
    // Ends the stream and puts the file in place: EndStream() then Commit().
    bool Finish() { return EndStream() && Commit(); }
    // Writes the end of the JPEG stream; the file is not in place yet.
    bool EndStream();
    // Flushes the file to disk and renames it over the target. It mostly
    // waits for the disk, so callers may do it on a thread of its own.
    bool Commit();
    void Abandon();

    const QString& LastError() const { return m_error; }

private:
    bool Fail(const QString& reason);

    std::unique_ptr<AtomicFile> m_file;
    JpegEncoder m_encoder;
    QString m_error;
};
