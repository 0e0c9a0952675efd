#pragma once

#include "base/AtomicFile.h"
#include "base/PieceResult.h"
#include "codec/PieceFormat.h"
#include "base/Rect.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PieceEncoder;
class RowSource;
struct PictureMetadata;

// One piece to cut: the part of the picture it covers (already clipped to
// the picture, never empty) and the file it goes to.
struct CutPiece {
    Rect rect;
    QString path;
    // Whatever holds the name may be replaced (the user agreed to it);
    // otherwise the cutter's publish mode decides.
    bool replace = false;
    // What the file shows, when not just rect: a frame around rect (filled
    // with background past the picture) and a smaller size it is reduced to.
    Rect frame {}; // empty: rect
    QSize size {}; // empty: the frame's
    QRgb background = 0xffffffff;
    // The piece's own format (a layer that asks for one); else the cutter's.
    std::optional<PieceFormat> format {};
};

// Cuts many pieces out of one picture, handing every piece's encoding to
// the core's PieceWriter, which writes and publishes them.
//
// From a JPEG the picture is decoded in bands of rows into a few reused band
// buffers, and each band is posted to the pieces crossing it; a piece's file
// opens when the bands reach its top and is put in place after its bottom.
// Every open piece holds an encoder and a file, so the pieces are planned
// into passes over the source whose open pieces fit a memory and an
// open-file budget; when more than one pass would be needed and the whole
// picture fits the budget, it is decoded once instead. The decoding thread
// encodes too while it waits for a free band. Every piece receives its
// bands in order, one thread at a time, so the bytes never depend on the
// scheduling.
class BandCutter {
public:
    // Work done out of the total, in rows of pieces: rows handed to the
    // pieces out of all their rows (after each band), or the rows of the
    // pieces written for a picture in memory. Called on the calling thread.
    using Progress = std::function<void(long long done, long long total)>;
    // A fresh source of the same picture, for another pass (null with
    // *error when it cannot be had).
    using OpenSource = std::function<std::unique_ptr<RowSource>(QString* error)>;

    // threads: all threads used, the calling one included (0: one per core).
    explicit BandCutter(int threads = 0);

    void SetProgress(Progress progress) { m_progress = std::move(progress); }
    // Rows per band; 0 picks a band of about a megabyte or two.
    void SetBandRows(int rows) { m_bandRows = rows; }
    // How finished pieces take their names (default NoReplace: a file that
    // appeared since the run began is reported, not replaced), unless the
    // piece says it may replace.
    void SetPublish(AtomicFile::Publish mode) { m_publish = mode; }
    // Memory for open pieces and bands, and files they may hold open.
    // Defaults follow the system (a quarter of the memory available, at
    // most 2 GB; the open-file limit less a reserve).
    void SetBudget(qint64 bytes, int openFiles);
    // Looked at between bands and pieces: once true the cut stops, and
    // pieces not yet in place are thrown away.
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // How the pieces are encoded (default: the program's JPEG encoding) and
    // what they carry from the source besides pixels.
    void SetFormat(const PieceFormat& format, std::shared_ptr<const PictureMetadata> metadata)
    {
        m_format = format;
        m_metadata = std::move(metadata);
    }

    // Cuts the JPEG at path, which must need no turning (EXIF orientation
    // 1). Returns false when the picture could not be decoded to its end
    // (PictureError() says why); pieces finished before the damage are
    // written all the same. outcomes gets one entry per piece, in order.
    bool CutJpeg(const QString& path, const std::vector<CutPiece>& pieces, std::vector<PieceResult>* outcomes);
    // The same for any picture RowSource reads in rows (JPEG, PNG, TIFF,
    // WebP; page: a TIFF's page), which must need no turning. Alpha and
    // 16-bit samples reach the encoders as they are.
    bool CutFile(const QString& path, int page, const std::vector<CutPiece>& pieces, std::vector<PieceResult>* outcomes);
    // The same from any source of rows (opened, nothing read yet); open
    // gives a fresh one for each later pass. A new picture format plugs
    // in here, as a RowSource.
    bool Cut(RowSource& source, const OpenSource& open, const std::vector<CutPiece>& pieces,
        std::vector<PieceResult>* outcomes);
    // The same from a picture already in memory (RGB32, Grayscale8, or the
    // alpha and 16-bit layouts of RowSource).
    void CutImage(
        const QImage& image, const std::vector<CutPiece>& pieces, std::vector<PieceResult>* outcomes);

    const QString& PictureError() const { return m_pictureError; }
    // Memory ran out while pieces were encoded: the cut stopped there, as
    // it stops when cancelled, leaving only whole files.
    bool OutOfMemory() const { return m_outOfMemory; }
    // Passes over the source the last CutJpeg made; 0 when it decoded the
    // picture whole instead.
    int Passes() const { return m_passes; }
    // Parts of the picture the last cut decoded side by side, each on a
    // thread of its own (1: one reader from the top).
    int Parts() const { return m_parts; }

    // The encoder of piece in format for rows of this layout, framed and
    // reduced as the piece asks, carrying metadata.
    static std::unique_ptr<PieceEncoder> EncoderFor(const CutPiece& piece, const PieceFormat& format,
        const std::shared_ptr<const PictureMetadata>& metadata, QImage::Format rows);

    // Memory one open piece of this width takes while it is encoded.
    static qint64 OpenPieceCost(int width);
    // The same for a piece in its format: a WebP piece gathers all its
    // pixels before it is encoded.
    qint64 PieceCost(const CutPiece& piece) const;

private:
    struct Pass;
    int ThreadCount() const;
    int BandCount() const;
    const PieceFormat& FormatOf(const CutPiece& piece) const { return piece.format ? *piece.format : m_format; }
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    int BandRows(qsizetype stride, int height) const;
    std::vector<std::vector<int>> PlanPasses(
        const std::vector<CutPiece>& pieces, qint64 budget, int openFiles, int bandRows) const;
    // The encoder of one piece for rows of this layout, framed and reduced
    // as the piece asks.
    std::unique_ptr<PieceEncoder> PieceEncoderFor(const CutPiece& piece, QImage::Format rows) const;
    static bool ReadWhole(RowSource& source, QImage* picture, QString* error);
    // Runs members (in order of their tops) over rows top .. bottom - 1 of
    // decoder, whose next row is top, with writerThreads threads besides
    // the calling one and bands band buffers.
    bool RunPass(RowSource& decoder, const std::vector<CutPiece>& pieces, const std::vector<int>& members,
        int top, int bottom, int writerThreads, int bands, Pass& pass, std::vector<PieceResult>* outcomes);
    // Threads a pass with this many encoding threads decodes on.
    static int PassDecodeThreads(int writerThreads);
    // Parts of the picture cut side by side, each by one thread decoding
    // and encoding its own rows, for a source that can be read in parts;
    // false (nothing done) when it cannot or it would not pay.
    bool CutInParts(RowSource& source, const std::vector<CutPiece>& pieces, const std::vector<int>& members,
        std::vector<PieceResult>* outcomes, bool* decoded);
    struct Part {
        std::vector<int> members;
        int top = 0;
        int bottom = 0;
        double cost = 0; // in rows decoded
    };
    // The most memory the members' open pieces hold at once, band by band.
    qint64 PeakOpenCost(const std::vector<CutPiece>& pieces, const std::vector<int>& members, int bandRows) const;
    std::vector<Part> PlanParts(const std::vector<CutPiece>& pieces, const std::vector<int>& members, int height,
        int threads, double skipCost) const;

    int m_threads = 0;
    int m_bandRows = 0;
    qint64 m_budget = 0;
    int m_openFiles = 0;
    AtomicFile::Publish m_publish = AtomicFile::Publish::NoReplace;
    const std::atomic<bool>* m_cancel = nullptr;
    PieceFormat m_format;
    std::shared_ptr<const PictureMetadata> m_metadata;
    Progress m_progress;
    QString m_pictureError;
    bool m_outOfMemory = false;
    int m_passes = 0;
    int m_parts = 1;
    int m_threadsInParts = 1; // parts cut at once, sharing the open-file budget
    long long m_rowsFed = 0;
    long long m_rowsTotal = 0;
};
