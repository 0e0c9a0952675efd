#pragma once

#include "codec/jpeg/JpegBandDecoder.h"
#include "codec/jpeg/JpegBlockLayout.h"
#include "codec/PictureMetadata.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// Streaming JPEG decoder over libjpeg-turbo; every libjpeg structure and its
// setjmp/longjmp error handling stay inside the .cpp.
//
// Use:
//     JpegDecoder dec;
//     if (!dec.OpenFile(path)) -> dec.LastError()      // reads the header only
//     dec.Width(), dec.Height(), dec.IsGray(), dec.ExifOrientation() ...
//     if (!dec.Start()) -> dec.LastError()
//     while (dec.NextRow() < dec.Height())
//         if (dec.ReadRows(dest + row * stride, stride, band) < 0) -> dec.LastError()
//     dec.Finish();                                     // optional; checks the tail
//
// Output layout, chosen at Open from the file's colour space:
//   - gray files (1 component): 8 bits per pixel, one byte per pixel
//     (a QImage::Format_Grayscale8 scanline);
//   - everything else: 4 bytes per pixel, B, G, R, 0xFF in memory order, so a
//     QImage::Format_RGB32 scanline is a valid destination as it is.
//     YCbCr and RGB files are converted by libjpeg; CMYK and YCCK (print
//     files) by a plain conversion R = C*K/255 etc. on Adobe's inverted
//     values (non-inverted values are inverted first).
//   Decoding is libjpeg's default (accurate integer DCT, smooth upsampling),
//   so the pixels equal TurboJPEG's tjDecompress2 with no flags.
//
// Corrupt data: libjpeg would patch a truncated or damaged stream with grey
// and carry on. Here any warning that means pixel data was lost (premature
// end of file, bad Huffman/arithmetic code, data segment ending early, lost
// restart sync, bad progression) stops decoding and fails with a reason;
// harmless warnings (extraneous bytes between markers, odd JFIF version,
// unknown Adobe transform) are ignored. A single-scan (baseline) file whose
// pixel data is complete but whose end marker is missing is accepted; a
// progressive file ending early is refused, since missing scans cannot be
// told from a missing end marker.
//
// Cost guard: what a file may cost is bounded by what its data can back,
// per coding mode. Open refuses dimensions a Huffman-coded file cannot back
// (its first scan spends at least one bit per 8x8 block), and whole-image
// coefficient buffers (progressive and multi-scan files) beyond a fixed
// allowance plus a multiple of the file size; OutputAllowance() says how
// much more a caller may spend on decoding the picture whole. The work of
// decoding (blocks summed over scans) is bounded the same way while the
// scans are read, so a file of endless refinement scans is refused within
// seconds while real progressive pictures decode.
//
// Every failing call returns false (or -1) with LastError() set, in Chinese,
// ready for a message box; after a failure the decoder must be reopened.
class JpegBlockSink;

class JpegDecoder {
public:
    enum class ColorSpace { Gray, YCbCr, RGB, CMYK, YCCK };

    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Opens a file and reads its header. The file is read in chunks while
    // decoding; nothing proportional to its size is allocated.
    bool OpenFile(const QString& path);
    // Opens a JPEG in memory. data must stay alive until the decoder is
    // destroyed or reopened.
    bool OpenMemory(const uchar* data, size_t size);

    // A start part-way down a single-scan file, right after a restart
    // marker (the band decoder's threads start there).
    using Resume = JpegBandDecoder::Resume;
    bool OpenFile(const QString& path, const Resume& resume);
    bool OpenMemory(const uchar* data, size_t size, const Resume& resume);
    // Reads a regular file already open as fd, with pread, so several
    // decoders on as many threads share one descriptor. fd must stay open
    // until the decoder is destroyed or reopened.
    bool OpenShared(int fd);
    bool OpenShared(int fd, const Resume& resume);

    // Header facts, valid after a successful Open.
    int Width() const;
    int Height() const;
    int Components() const; // in the file: 1, 3 or 4
    ColorSpace FileColorSpace() const;
    bool IsProgressive() const;
    // EXIF orientation tag (1..8) from an APP1 "Exif" segment; 1 when the
    // file has none or the value is out of range.
    int ExifOrientation() const;
    // True when the output is 8-bit gray, false when it is 4-byte BGRX.
    bool IsGray() const;
    // Bytes libjpeg will hold for the whole image while decoding (its
    // coefficient buffers; 0 for a single-scan file).
    qint64 WorkingMemory() const;
    // Bytes a caller may still spend on this file (the decoded picture and
    // any copy of it) before the file claims more than its data can back.
    qint64 OutputAllowance() const;
    // Why decoding into outputBytes (the picture and any copy of it) must be
    // refused: more than the file's data can back, or more than budget bytes
    // of memory hold with WorkingMemory(). Empty when it may go ahead.
    QString OutputRefusal(qint64 outputBytes, qint64 budget) const;
    int OutputBytesPerPixel() const { return IsGray() ? 1 : 4; }

    // Reduced output through libjpeg's DCT scaling: after Open, before
    // Start, denominator 1, 2, 4 or 8 makes every output row and the row
    // count ceil(size / denominator). The size checks of Open still hold.
    bool SetScale(int denominator);
    // The output size: Width() x Height() unless a scale was set.
    int OutputWidth() const;
    int OutputHeight() const;

    // Decoding on several threads (after Open, before Start): a single-scan
    // file of full size is decoded in bands by up to `threads` decoders at
    // once (JpegBandDecoder), with the same rows, pixels and failures as
    // one; anything else, or 0 and 1, decodes on the calling thread.
    void SetDecodeThreads(int threads);
    // With several threads: every row will be read into the whole
    // picture's buffer at bits (stride apart), where the decoders may
    // write ahead of ReadRows, which then copies nothing.
    void SetDestination(uchar* bits, qsizetype stride);
    // Decoder threads at work since Start (1: the calling thread).
    int DecodeThreads() const;

    // Parts of the picture decoded side by side, each on a thread of its
    // own (after Open, before Start, on this thread): whether a single-scan
    // file of full size can be read in parts, and whether a part below the
    // top starts afresh at a restart marker (else it passes over the rows
    // above it).
    bool CanDecodeParts() const;
    bool PartsStartAfresh();
    // A decompressor of its own, reading this decoder's file (which stays
    // open meanwhile), whose rows begin at *first: the latest fresh start at
    // or above top, else the file's top. Null with *why when it cannot.
    std::unique_ptr<JpegBandDecoder::Rows> OpenPart(int top, int* first, QString* why);

    // Starts decompression (for progressive files this reads all scans).
    bool Start();
    // Decodes up to count rows into dest, dest + stride, ...; each row needs
    // OutputWidth() * OutputBytesPerPixel() bytes. Returns the number of rows
    // written (0 once all rows are read) or -1 on failure.
    int ReadRows(uchar* dest, qsizetype stride, int count);
    // Passes over up to count rows without producing them (libjpeg still
    // reads their data, but spends no pixel work). Returns the number of
    // rows passed or -1 on failure.
    int SkipRows(int count);
    // Row index the next ReadRows writes.
    int NextRow() const;
    // Ends decompression after the last row; reads the rest of the file so a
    // stream damaged after the pixels is still reported.
    bool Finish();

    const QString& LastError() const;

    // --- Metadata and DCT blocks (lossless cuts) ---
    // What the file says beyond its pixels: ICC profile, JFIF density, the
    // EXIF block made fit for pieces, the quality estimated from its
    // quantisation tables, its block grid. Valid after a successful Open.
    const PictureMetadata& Metadata() const;
    // How the file lays out its blocks. Valid after a successful Open.
    const JpegBlockLayout& BlockLayout() const;
    // True when the file is one interleaved sequential scan, which
    // ReadBlocks streams a row of MCUs at a time; progressive and
    // multi-scan files hold their whole coefficient set in memory first.
    bool StreamsBlocks() const;
    // Instead of Start(): hands sink the DCT blocks of MCU rows 0 ..
    // rows - 1 in order, without decoding pixels. Stops early, and returns
    // true, when sink asks to stop. A damaged file fails as it would when
    // decoding pixels. Afterwards the decoder must be reopened.
    bool ReadBlocks(JpegBlockSink& sink, int rows);

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};
