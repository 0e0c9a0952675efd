#pragma once

#include "base/PieceResult.h"
#include "base/Rect.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class JpegDecoder;
class QIODevice;
struct PictureMetadata;

// Cuts many pieces out of one JPEG file without decoding a pixel: each
// piece's DCT blocks are copied into a JPEG of its own (the source's
// sampling and quantisation tables, baseline, standard Huffman tables), so
// its pixels are the source's exactly. Every piece's left and top edges must
// lie on the file's MCU grid (JpegBlockGrid says which do); width and height
// are free.
//
// The file is read once for all pieces. A single-scan file is streamed: the
// decoding thread reads a row of MCUs at a time into a small ring of rows,
// and encoding threads copy each row into the pieces crossing it (on few
// cores the decoding thread copies a share itself, sparing the others a
// thread more than there are cores to run it), so memory
// is a few rows plus each open piece's encoder, whatever the picture's size.
// Progressive and multi-scan files must be read whole before their first
// row is complete; they hold their whole coefficient set (2 bytes per
// sample) while the pieces are written. Reading stops after the lowest
// piece's last row.
//
// Each piece is written by one encoding thread, in row order, so its bytes
// never depend on the scheduling.
class JpegBlockCutter {
public:
    // The device piece i is written into, asked for when its first row
    // comes; null (with *error set) fails the piece.
    using Open = std::function<QIODevice*(int piece, QString* error)>;
    // Piece i is complete (Written) or failed (the error says why; discard
    // what its device received). Called once per piece, on any thread; it
    // must not throw.
    using Close = std::function<void(int piece, const PieceResult& result)>;

    // threads: all threads, the calling one included (0: one per core). The
    // calling thread decodes, and copies pieces too where the others would
    // have more to do than it (on few cores).
    explicit JpegBlockCutter(int threads = 0);

    // What every piece carries besides its blocks (null: nothing).
    void SetMetadata(std::shared_ptr<const PictureMetadata> metadata, bool keepExif);
    // Told the MCU rows read so far out of those the pieces need, on the
    // decoding thread after each row.
    void SetProgress(std::function<void(long long done, long long total)> progress)
    {
        m_progress = std::move(progress);
    }

    // About how much the rows between the reading and the encoding threads
    // may take, for a caller that holds the picture already and would add
    // little to it: never fewer than two rows (one read while the other is
    // copied), and no more than keep the threads busy. 0 (the default):
    // enough rows that no thread waits for another's hiccup.
    void SetRowMemory(qint64 bytes) { m_rowMemory = bytes; }

    // Looked at after each row: once true the reading stops and the pieces
    // not yet complete are closed as failed ("已中断").
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // Memory running out on an encoding thread fails the pieces it touches
    // ("内存不足") and stops the reading; OutOfMemory() then says so.
    //
    // decoder: opened on the file (header read), not started. pieces are in
    // stored picture pixels. Returns false when the file could not be read as
    // far as the pieces need (PictureError() says why); the pieces finished
    // before the damage are closed as written, the others as failed.
    bool Cut(JpegDecoder& decoder, const std::vector<Rect>& pieces, const Open& open, const Close& close);

    const QString& PictureError() const { return m_pictureError; }
    bool OutOfMemory() const { return m_outOfMemory; }
    // The pieces of the last Cut that failed because their DCT values do
    // not fit a baseline file (JpegCoefficientRange): re-encoded, they can
    // still be written. Their error is OutOfRangeText().
    const std::vector<int>& OutOfRange() const { return m_outOfRange; }
    static QString OutOfRangeText();

private:
    int m_threads = 0;
    qint64 m_rowMemory = 0;
    std::shared_ptr<const PictureMetadata> m_metadata;
    bool m_keepExif = false;
    std::function<void(long long, long long)> m_progress;
    const std::atomic<bool>* m_cancel = nullptr;
    QString m_pictureError;
    bool m_outOfMemory = false;
    std::vector<int> m_outOfRange;
};
