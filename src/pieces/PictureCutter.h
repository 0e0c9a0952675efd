#pragma once

#include "pieces/ExportPlan.h"
#include "base/AtomicFile.h"
#include "pieces/BandCutter.h"
#include "codec/PieceFormat.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class JpegDecoder;
class Manifest;
class Picture;
struct PictureMetadata;

// Cuts the planned pieces of one picture from its file: korvel-cut's cut
// of each picture and the window's 批量切割 both go through it, so the two
// write the same bytes. An upright JPEG is streamed in bands; a BMP, or a
// JPEG whose EXIF orientation asks for turning (which only the whole
// picture allows), is read whole. With a lossless format the pieces on the
// block grid of an upright JPEG are copied block for block, the rest are
// encoded. Found tilted photos (pieces with a turn) are straightened.
//
// Nothing is asked and nothing is said here: the caller decides which
// pieces to leave alone (PlannedPiece::skip) and which may replace what
// holds their names (PlannedPiece::exists: the replacement was agreed; the
// others follow SetPublish), hears the progress and may stop the cut
// through the cancel flag, and reports the Result in its own words.
class PictureCutter {
    Q_DECLARE_TR_FUNCTIONS(PictureCutter)

public:
    struct Piece {
        enum State {
            Kept, // marked skip: left as it is
            Outside, // wholly outside the picture: nothing to cut
            Refused, // the format cannot hold a piece of its size (error says why)
            Written,
            Failed, // error says why (or the picture's damage, or the stop)
        };
        State state = Kept;
        QString error;
    };
    struct Result {
        // Why the picture could not be read (or changed since it was
        // planned); then nothing was written.
        QString readError;
        // The picture was damaged past where it could be read to its end
        // (pictureError says how); pieces finished before are written.
        bool damaged = false;
        QString pictureError;
        std::vector<Piece> pieces; // one per planned piece, in the plan's order

        int Written() const;
    };

    // threads: all threads used, the calling one included (0: one per core).
    explicit PictureCutter(int threads = 0);

    // What Cut will make of piece before anything is read, in format:
    // Outside or Refused (*why says why), else Kept (it is cut, unless it
    // is marked skip). A dry run asks it to tell the run's outcome.
    static Piece::State Foresee(const PlannedPiece& piece, const PieceFormat& format, QString* why = nullptr);

    void SetFormat(const PieceFormat& format) { m_format = format; }
    // How finished pieces not marked exists take their names (see
    // BandCutter::SetPublish).
    void SetPublish(AtomicFile::Publish mode) { m_publish = mode; }
    // Looked at between bands and pieces: once true the cut stops, leaving
    // only whole files.
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // Work done of the picture's total, told by the cutters (BandCutter's
    // units; a lossless copy tells its own count first). May be called from
    // the cutters' threads.
    void SetProgress(BandCutter::Progress progress) { m_progress = std::move(progress); }
    // While a picture is read whole (no progress comes then), it is read on
    // another thread and waiting() is called on this one every few
    // hundredths of a second, so a window can repaint and hear a stop.
    void SetWaiting(std::function<void()> waiting) { m_waiting = std::move(waiting); }

    // Cuts plan's pieces (paths as they are opened) from plan.picture.
    Result Cut(const ExportPlan& plan);

    // Adds the picture and its files that result wrote to manifest; with
    // withKept also the pieces kept from an earlier run (skip over an
    // existing file), so a resumed run lists what an uninterrupted one would.
    static void AddToManifest(Manifest& manifest, const ExportPlan& plan, const Result& result, bool withKept);

private:
    bool Cancelled() const { return m_cancel && m_cancel->load(); }
    bool Load(const QString& path, int page, Picture* picture) const;
    // Writes pieces as copies of the JPEG's blocks (the decoder is used up);
    // false when the file could not be read as far as they need.
    // *outOfRange: the pieces whose values a baseline file cannot hold.
    bool CopyBlocks(JpegDecoder& decoder, const std::vector<CutPiece>& pieces,
        std::shared_ptr<const PictureMetadata> metadata, std::vector<PieceOutcome>* outcomes, QString* pictureError,
        std::vector<int>* outOfRange);

    int m_threads = 0;
    PieceFormat m_format;
    AtomicFile::Publish m_publish = AtomicFile::Publish::NoReplace;
    const std::atomic<bool>* m_cancel = nullptr;
    BandCutter::Progress m_progress;
    std::function<void()> m_waiting;
};
