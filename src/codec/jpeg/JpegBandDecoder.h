#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// Decodes the rows of one single-scan JPEG on several threads at once, for
// a caller that reads them top to bottom as from one decoder.
//
// The rows are split into chunks of whole MCU rows; decoder thread t takes
// chunks t, t + n, t + 2n ... Each thread has a libjpeg decompressor of its
// own that passes over the rows of the other threads' chunks with
// jpeg_skip_scanlines (entropy decoding only) and fully decodes its own, so
// only entropy decoding is done by every thread. Where the file has restart
// markers at the start of MCU rows, a thread starts its decompressor afresh
// just above its chunk instead (the file's header, its height cut to the
// rows left, then the data after the marker), so nothing is decoded twice.
// Where chroma is stored at half height, each chunk starts one MCU row or
// more below where its decompressor starts: smooth upsampling reads the
// chroma of the row above, which a decompressor that starts at that row
// replicates instead; other files start at the chunk itself. The pixels
// are therefore exactly those one decompressor gives for the whole file.
//
// Rows go either into a small ring of chunk buffers the caller's reads copy
// out of (memory: a few chunks, whatever the picture's height), or, with a
// destination for the whole picture, straight into it; then each thread
// decodes one band, the bands sized so the threads end together.
//
// The decompressors are opened through Stream::open, so this knows nothing
// of the decoder that runs it (JpegDecoder, on several threads).
class JpegBandDecoder {
public:
    // A start part-way down a single-scan file, right after a restart
    // marker at the start of a row of MCUs: header is the file's own up to
    // its scan's data with the height cut to the rows from there on, then
    // the file's bytes from dataAt are read. restartShift is the number of
    // the file's next restart marker, where libjpeg counts from 0.
    struct Resume {
        QByteArray header;
        qint64 dataAt = 0;
        int restartShift = 0;
    };
    // One thread's decompressor, started: the file's rows from its top or
    // from a Resume, as JpegDecoder reads them.
    class Rows {
    public:
        virtual ~Rows() = default;
        virtual int ReadRows(uchar* dest, qsizetype stride, int count) = 0;
        virtual int SkipRows(int count) = 0;
        virtual int NextRow() const = 0;
        virtual bool Finish() = 0;
        virtual const QString& LastError() const = 0;
    };
    // Opens and starts a decompressor at the top (resume null) or at a
    // restart marker; null with *why set when it cannot. Called on the
    // decoder threads, several at once.
    using OpenRows = std::function<std::unique_ptr<Rows>(const Resume* resume, QString* why)>;

    // What the decompressors need to know of the file, taken from its header.
    struct Stream {
        OpenRows open;
        int fd = -1; // the file, read with pread by every thread, or
        const uchar* data = nullptr; // the file in memory (outlives the decoder)
        qint64 size = 0;
        int width = 0;
        int height = 0;
        int bytesPerPixel = 4;
        int mcuRowHeight = 8; // output rows per MCU row
        int mcusPerRow = 0; // MCUs per row of MCUs (blocks, for one component)
        int blockRowsPerMcuRow = 1; // MCU rows of a one-component scan per MCU row
        int restartInterval = 0; // MCUs between restart markers, 0 for none
        // Whether a fresh start needs the row of MCUs above its first rows:
        // only smooth upsampling of chroma stored at half height reads it.
        bool rowAbove = true;
        qint64 dataStart = 0; // first byte after the scan's header
    };

    // Where decompressors of one file may start afresh part-way down: its
    // restart markers at the start of a row of MCUs (none in most files).
    // Made once, on one thread; Open may then be called on several.
    class Starts {
    public:
        // Reads the file's header and walks its scan for the markers; stop,
        // when given, ends the walk early.
        explicit Starts(const Stream& stream, const std::atomic<bool>* stop = nullptr);
        ~Starts();
        Starts(const Starts&) = delete;
        Starts& operator=(const Starts&) = delete;

        // Whether a start below the top needs no pass over the rows above.
        bool Any() const;
        // A decompressor whose rows begin at *first, the latest start at or
        // above top that leaves a row of MCUs above top where the upsampling
        // reads one (0: the file's top). Null with *why set when it cannot.
        std::unique_ptr<Rows> Open(int top, int* first, QString* why) const;

    private:
        friend class JpegBandDecoder;
        struct Index;
        std::unique_ptr<Index> m_index;
    };

    // destination: when not null, the whole picture's rows (stride apart)
    // are decoded there and reads copy nothing they need not.
    JpegBandDecoder(const Stream& stream, int threads, uchar* destination, qsizetype stride);
    ~JpegBandDecoder();
    JpegBandDecoder(const JpegBandDecoder&) = delete;
    JpegBandDecoder& operator=(const JpegBandDecoder&) = delete;

    // As JpegDecoder's: rows written (0 when none are left) or -1.
    int Read(uchar* dest, qsizetype stride, int count);
    int Skip(int count);
    int NextRow() const;
    // After the last row: whether the file is sound to its end.
    bool Finish();
    const QString& LastError() const;
    // Decoder threads running (fewer than asked when the system gave fewer).
    int Threads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};
