#pragma once

#include "base/AtomicFile.h"
#include "base/PieceResult.h"
#include "base/Rect.h"
#include "codec/PictureHeader.h"
#include "codec/PieceFormat.h"
#include "image/Picture.h"

#include <QCoreApplication>
#include <QRgb>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RowSource;
struct CutPiece;
class ExportPlan;
struct PlannedPiece;
class JpegDecoder;
class Manifest;
class PieceWriter;

// One piece a cut job writes.
struct PieceOrder {
    // Where the piece lies in the picture (pixels as shown), clipped to it;
    // empty with no turn: wholly outside, nothing is cut.
    Rect rect;
    // Degrees the piece is turned after it is cut (a found tilted photo),
    // and the part of the turned piece written (empty: all of it).
    float turn = 0;
    Rect keep;
    // Pixels ready to write (a window's layer, adjusted or not; rect and
    // frame are not looked at, size reduces them); none: the piece is cut
    // from the file.
    std::optional<Picture> ready;
    QString path;
    // Whatever holds the name may be replaced (the user agreed to it);
    // otherwise the job's publish mode decides.
    bool replace = false;
    // Left alone: what holds the name stays as it is (Kept).
    bool skip = false;
    // What the file shows, when not just rect: a frame around rect (filled
    // with background past the picture) and a smaller size it is reduced
    // to (see CutPiece).
    Rect frame {}; // empty: rect
    QSize size {}; // empty: the frame's
    QRgb background = 0xffffffff;
    // The piece's own format (a layer that asks for one); else the job's.
    std::optional<PieceFormat> format {};
};

// The one engine under the window's export, the batch and korvel-cut: it
// takes one picture's header, the pieces to write and a format, and writes
// them. Each piece is routed once:
//   - copied block for block from the JPEG where LosslessCheck allows it
//     (a lossless format, an upright JPEG, a piece on its block grid, as
//     loaded);
//   - ready pixels encoded as they are (or copied block for block when
//     they are still the file's, as loaded), put in place in the orders'
//     order, each decided in its turn (SetDecide);
//   - turned pieces cut from the rows they cross and turned;
//   - the rest cut from bands of the file (an upright JPEG) or from the
//     picture read whole (a BMP, or a JPEG that needs turning).
// Memory and open files stay within the system's budget: bands and block
// copies are read in as many passes as that budget asks. Every file is
// written unnamed and put in place only once whole, by a PieceWriter
// (block copies too: their bytes come from the copy's threads).
// Each piece gets one PieceResult; the progress counts rows of pieces
// written out of all pieces' rows; a cancel is honoured between bands and
// pieces, leaving only whole files.
//
// Nothing is asked and nothing is said here: callers keep their policy
// (which pieces to skip, which may replace, or a Decide asked as each
// ready piece's turn comes) and their words.
class CutJob {
    Q_DECLARE_TR_FUNCTIONS(CutJob)

public:
    struct Result {
        // Why the picture could not be read (or changed since its header
        // was read); then nothing was written.
        QString readError;
        // The picture was damaged past where it could be read to its end
        // (pictureError says how); pieces finished before are written.
        bool damaged = false;
        QString pictureError;
        // Memory ran out: the job stopped there, leaving only whole files.
        bool outOfMemory = false;
        std::vector<PieceResult> pieces; // one per order, in order

        int Written() const;
    };
    // Rows of pieces done out of all pieces' rows; called on the calling
    // thread.
    using Progress = std::function<void(long long done, long long total)>;
    // Writes ready pixels to file; false with *reason on failure.
    using Encoding = std::function<bool(const Picture& picture, QIODevice& file, QString* reason)>;
    // What becomes of a piece with ready pixels when its turn comes.
    enum class Decision {
        Write, // in the job's publish mode (replacing, when the order may)
        Replace, // in place of whatever holds the name
        Leave, // not written: the piece is Kept
        Stop, // neither this piece nor any later one is written
    };
    // Asked on the calling thread for every piece with ready pixels that
    // is not marked skip, in the orders' order, as its turn comes; later
    // pieces may be encoding meanwhile, nothing after it is in place yet.
    // settle() returns once every piece decided before is in place (or
    // failed): call it before asking anyone about the disk.
    using Decide = std::function<Decision(size_t order, const std::function<void()>& settle)>;

    // threads: all threads used, the calling one included (0: one per core).
    explicit CutJob(int threads = 0);

    void SetFormat(const PieceFormat& format) { m_format = format; }
    // How finished pieces not marked replace take their names.
    void SetPublish(AtomicFile::Publish mode) { m_publish = mode; }
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    void SetProgress(Progress progress) { m_progress = std::move(progress); }
    // How ready pixels are written, in place of the format's encoding.
    void SetEncoding(Encoding encoding) { m_encoding = std::move(encoding); }
    // Without it every piece with ready pixels is written (Decision::Write).
    void SetDecide(Decide decide) { m_decide = std::move(decide); }
    // While a picture is read whole (no progress comes then), it is read on
    // another thread and waiting() is called on this one every few
    // hundredths of a second, so a window can repaint and hear a stop.
    void SetWaiting(std::function<void()> waiting) { m_waiting = std::move(waiting); }

    // A fresh source of the same rows, for another pass over them (null
    // with *error when there is none).
    using OpenSource = std::function<std::unique_ptr<RowSource>(QString* error)>;

    // Writes orders from the picture header describes.
    Result Run(const PictureHeader& header, const std::vector<PieceOrder>& orders);
    // Writes orders from the rows of source (opened, nothing read): every
    // piece from its bands, none copied block for block, no file opened
    // to read. again gives the rows anew when the budget asks for more
    // than one pass (without it such a cut fails with a reason).
    Result Run(RowSource& source, const std::vector<PieceOrder>& orders, const OpenSource& again = {});

    // What a cut will make of piece before anything is read, in format:
    // Outside or Refused (*why says why), else Kept (it is cut, unless it
    // is marked skip). A dry run asks it to tell the run's outcome.
    static PieceResult::State Foresee(const PlannedPiece& piece, const PieceFormat& format, QString* why = nullptr);

    // A plan's pieces as orders (paths as they are opened), each in the
    // job's format unless its layer asks for another.
    std::vector<PieceOrder> Orders(const ExportPlan& plan) const;
    // Cuts plan's pieces from plan.picture, whose header (read when the
    // plan was made) is header; the picture must still be the size the
    // names were planned for.
    Result Cut(const PictureHeader& header, const ExportPlan& plan);
    // The same, reading the header first.
    Result Cut(const ExportPlan& plan);

    // Adds the picture and its files that result wrote to manifest; with
    // withKept also the pieces kept from an earlier run (skip over an
    // existing file), so a resumed run lists what an uninterrupted one would.
    static void AddToManifest(Manifest& manifest, const ExportPlan& plan, const Result& result, bool withKept);

    // The rows of the picture header describes, in bands, where its format
    // can give them (an upright JPEG, PNG, TIFF or WebP); without one the
    // picture is read whole. A new format's band source is made here.
    static bool HasBandSource(const PictureHeader& header);
    static std::unique_ptr<RowSource> OpenBandSource(const PictureHeader& header, QString* error);

private:
    Result Run(const PictureHeader& header, const std::vector<PieceOrder>& orders, RowSource* given,
        const OpenSource& again);
    enum class BlockCopy { Done, Damaged, OutOfMemory };
    // Copies blocks (pieces on the block grid) from the file, in as many
    // reads as the open-file budget asks; fresh is opened on it, not
    // started. progress hears the rows of pieces done; *outOfRange gets the
    // pieces whose values a baseline file cannot hold.
    BlockCopy CopyBlocks(PieceWriter& writer, JpegDecoder& fresh, const PictureHeader& header,
        const std::shared_ptr<const PictureMetadata>& metadata, const std::vector<CutPiece>& blocks,
        std::vector<PieceResult>* got, QString* pictureError, const std::function<void(long long)>& progress,
        std::vector<size_t>* outOfRange);
    // The pieces with ready pixels (orders[index[k]]), through writer in
    // the orders' order: those copy[k] marks copied block for block from
    // header's file in groups the open-file budget holds, the others (and
    // any copy that fails) encoded a few ahead of the decisions.
    void WriteReady(PieceWriter& writer, const PictureHeader& header, const std::vector<PieceOrder>& orders,
        const std::vector<size_t>& index, std::vector<char> copy, Result* result, std::vector<char>* left,
        const std::function<void(long long)>& tell, long long base);
    // Copies the pieces of group (orders[index[k]], block for block) into
    // writer pieces left open for their turn; *ids gets their numbers, and
    // -1 for those that could not be copied (encoded instead).
    void CopyReady(PieceWriter& writer, const PictureHeader& header, const std::vector<PieceOrder>& orders,
        const std::vector<size_t>& index, const std::vector<size_t>& group, std::vector<int>* ids,
        const std::function<void(long long)>& progress, bool* outOfMemory);
    Encoding EncodingOf(const PieceFormat& format) const;
    // Ready pixels reduced to size by area averaging, then written in format.
    static Encoding ReducedEncoding(const PieceFormat& format, const QSize& size, QRgb background);
    int ThreadCount() const;
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    bool Load(const QString& path, int page, Picture* picture) const;

    int m_threads = 0;
    PieceFormat m_format;
    AtomicFile::Publish m_publish = AtomicFile::Publish::NoReplace;
    const std::atomic<bool>* m_cancel = nullptr;
    Progress m_progress;
    Encoding m_encoding;
    Decide m_decide;
    std::function<void()> m_waiting;
};
