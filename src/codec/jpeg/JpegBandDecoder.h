#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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
// Each chunk starts one MCU row or more below where its decompressor
// starts: smooth upsampling reads the chroma of the row above, which a
// decompressor that starts at that row replicates instead. The pixels are
// therefore exactly those one decompressor gives for the whole file.
//
// Rows go either into a small ring of chunk buffers the caller's reads copy
// out of (memory: a few chunks, whatever the picture's height), or, with a
// destination for the whole picture, straight into it; then each thread
// decodes one band, the bands sized so the threads end together.
class JpegBandDecoder {
public:
    // What the decompressors need to know of the file, taken from its header.
    struct Stream {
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
        qint64 dataStart = 0; // first byte after the scan's header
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
