/*
 * Carries out an export plan for one picture and reports a state for each planned piece. Cut first
 * settles which pieces lie outside, then opens the picture either as a stream or whole, and sorts
 * the wanted pieces into three lists: turned ones, JPEG blocks to copy, and pieces to encode from
 * pixels. Each list runs through its own cutter, and parallel index lists bring the outcomes back
 * to their places in the plan. Cancelling is looked at between these stages, and pieces not
 * reached are reported as interrupted. AddToManifest then records the plan and its result.
 */
#include "pieces/PictureCutter.h"

#include "pieces/Manifest.h"
#include "image/DetailSource.h"
#include "pieces/FileCutter.h"
#include "codec/JpegBlockCutter.h"
#include "codec/JpegDecoder.h"
#include "pieces/LosslessCheck.h"
#include "image/Picture.h"
#include "codec/PictureFormat.h"
#include "codec/PictureMetadata.h"
#include "codec/RowSource.h"
#include "pieces/TurnedPieces.h"

#include <QFileInfo>
#include <QSize>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace {
// A plan index that no longer names a piece of its list.
constexpr size_t kNotHere = size_t(-1);
} // namespace

int PictureCutter::Result::Written() const
{
    return int(std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.state == Piece::Written; }));
}

PictureCutter::PictureCutter(int threads)
    : m_threads(threads)
{
}

// With a waiting callback set, the load runs on another thread while this one calls back about
// every 30 ms. The picture belongs to the loading thread until get() returns. Should the callback
// throw, the future's destructor still waits for the load, so the pointer does not dangle.
bool PictureCutter::Load(const QString& path, int page, Picture* picture) const
{
    if (!m_waiting)
        return picture->Load(path, page);
    std::future<bool> loading;
    try {
        loading = std::async(std::launch::async, [path, page, picture] { return picture->Load(path, page); });
    } catch (const std::system_error&) {
        // No thread could be started, so the picture is loaded here, without callbacks.
        return picture->Load(path, page);
    }
    while (loading.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready)
        m_waiting();
    return loading.get();
}

// Predicts a piece's state before any pixel is read. Kept here means nothing speaks against
// writing it; *why is set only for Refused. Cut calls this twice, once to find the outside pieces
// and once for the refusal text.
PictureCutter::Piece::State PictureCutter::Foresee(const PlannedPiece& p, const PieceFormat& format, QString* why)
{
    if (p.cut.IsRectEmpty() && p.turn == 0)
        return Piece::Outside;
    // A turned piece is measured once it is turned; a layer may ask for a
    // format of its own.
    const QString refusal = p.turn == 0 ? p.output.Applied(format).SizeRefusal(p.size.width(), p.size.height()) : QString();
    if (refusal.isEmpty())
        return Piece::Kept;
    if (why)
        *why = refusal;
    return Piece::Refused;
}

PictureCutter::Result PictureCutter::Cut(const ExportPlan& plan)
{
    const QString& path = plan.picture;
    Result result;
    result.pieces.resize(plan.pieces.size());
    bool anyWanted = false;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        if (Foresee(p, m_format) == Piece::Outside)
            result.pieces[i].state = Piece::Outside;
        else if (!p.skip)
            anyWanted = true;
    }
    const QString interrupted = tr("已中断");
    // Only pieces still in the Kept state and not skipped become Failed, so Outside entries and
    // skipped pieces stay as they are.
    const auto interruptAll = [&] {
        for (size_t i = 0; i < plan.pieces.size(); ++i)
            if (result.pieces[i].state == Piece::Kept && !plan.pieces[i].skip)
                result.pieces[i] = Piece { Piece::Failed, interrupted };
    };
    // With nothing to write, the picture is not opened at all, so a missing file gives no error
    // here.
    if (!anyWanted)
        return result;
    if (Cancelled()) {
        interruptAll();
        return result;
    }

    // JPEG is streamed in bands; BMP is read whole, and so is a JPEG whose
    // EXIF orientation asks for turning, which only the whole picture allows.
    // Either way the picture must still be the size its names were planned
    // for.
    const auto changed = [&](int width, int height) {
        if (width == plan.width && height == plan.height)
            return false;
        result.readError = tr("图片在切割前被改动了（%1 × %2 像素，先前是 %3 × %4）")
                               .arg(width)
                               .arg(height)
                               .arg(plan.width)
                               .arg(plan.height);
        return true;
    };
    Picture picture;
    bool streamed = false;
    bool rows = false; // streamed through RowSource rather than the JPEG decoder
    JpegDecoder decoder;
    std::shared_ptr<const PictureMetadata> metadata;
    const PictureFormat::Kind kind = PictureFormat::OfFile(path);
    // PNG, TIFF and WebP are streamed in bands too when upright; found
    // tilted photos need the picture whole.
    const bool anyTurned = std::any_of(plan.pieces.begin(), plan.pieces.end(),
        [](const PlannedPiece& p) { return !p.skip && p.turn != 0; });
    // When a turned piece is wanted this branch is passed over, and such a picture is loaded whole
    // further down.
    if (PictureFormat::ReadsInRows(kind) && !anyTurned) {
        QString why;
        const std::unique_ptr<RowSource> source = RowSource::Open(path, plan.page, &why);
        if (!source) {
            result.readError = why;
            return result;
        }
        rows = streamed = source->Orientation() == 1;
        // The size is compared here only for an upright picture. A quarter turn swaps the sides,
        // say 4000 × 3000 stored for 3000 × 4000 planned, so other orientations are compared after
        // loading.
        if (streamed && changed(source->Width(), source->Height()))
            return result;
        metadata = std::make_shared<const PictureMetadata>(source->Metadata());
    }
    if (kind == PictureFormat::Jpeg) {
        if (!decoder.OpenFile(path)) {
            result.readError = decoder.LastError();
            return result;
        }
        // A JPEG stays streamed even with turned pieces; those read their pixels through
        // DetailSource later.
        streamed = decoder.ExifOrientation() == 1;
        if (streamed && changed(decoder.Width(), decoder.Height()))
            return result;
        metadata = std::make_shared<const PictureMetadata>(decoder.Metadata());
    }
    if (!streamed) {
        const bool loaded = Load(path, plan.page, &picture);
        // Asked before the load's result, so that a cancelled run is reported as interrupted and
        // not as unreadable.
        if (Cancelled()) {
            interruptAll();
            return result;
        }
        if (!loaded) {
            const QFileInfo info(path);
            result.readError = picture.LastError();
            // exists() is also false for a link whose target is gone; in that case the loader's
            // own message stays.
            if (!info.exists() && !info.isSymLink())
                result.readError = tr("文件不存在");
            return result;
        }
        if (changed(picture.GetWidth(), picture.GetHeight()))
            return result;
        metadata = picture.Metadata();
    }

    // pieces and pieceIndex grow in step, as do turned and turnedIndex: entry k of one belongs to
    // entry k of the other. Skipped, outside and refused pieces enter neither pair and keep the
    // state they have.
    std::vector<CutPiece> pieces;
    std::vector<size_t> pieceIndex; // each piece's place in the plan
    std::vector<TurnedPieces::Piece> turned; // found tilted photos, straightened by their turn
    std::vector<size_t> turnedIndex;
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        if (p.skip || result.pieces[i].state == Piece::Outside)
            continue; // its number stays used
        if (p.turn != 0) {
            turned.push_back(TurnedPieces::Piece { p.rect, p.turn, p.path, p.keep });
            turnedIndex.push_back(i);
            continue;
        }
        // A piece the format cannot hold fails alone, with its reason.
        const PieceFormat format = p.output.Applied(m_format);
        QString why;
        if (Foresee(p, m_format, &why) == Piece::Refused) {
            result.pieces[i] = Piece { Piece::Refused, why };
            continue;
        }
        // A size the frame holds is a reduction of it; any other (a turned
        // layer's) is not this cutter's to make.
        const bool reduced = p.size.width() <= p.frame.Width() && p.size.height() <= p.frame.Height();
        pieces.push_back(CutPiece { p.cut, p.path, p.exists, p.frame, reduced ? p.size : QSize(), plan.background });
        // The format is set only for a piece with output settings of its own; without one, the
        // run's format applies, as copies below shows.
        if (!p.output.IsEmpty())
            pieces.back().format = format;
        pieceIndex.push_back(i);
    }

    // Pieces the lossless rule lets through (on the block grid of an upright
    // JPEG, as read) are copied block for block; the others are encoded from
    // the decoded pixels.
    std::vector<CutPiece> blockPieces;
    std::vector<size_t> blockIndex;
    std::vector<PieceOutcome> blockOutcomes;
    bool blocksOk = true;
    QString blocksError;
    const auto copies = [&](const CutPiece& piece) { return (piece.format ? *piece.format : m_format).CopiesBlocks(); };
    // Streamed but not by rows means the JPEG decoder is open and upright, so metadata is set and
    // may be dereferenced in the loop.
    if (streamed && !rows && std::any_of(pieces.begin(), pieces.end(), copies)) {
        std::vector<CutPiece> encoded;
        std::vector<size_t> encodedIndex;
        for (size_t k = 0; k < pieces.size(); ++k) {
            const CutPiece& piece = pieces[k];
            // Copied blocks cannot be scaled, so the piece must be written at exactly the size of
            // its rectangle. An empty frame or size counts as no change.
            const bool asCut = (piece.frame.IsRectEmpty() || piece.frame == piece.rect)
                && (piece.size.isEmpty() || piece.size == QSize(piece.rect.Width(), piece.rect.Height()));
            const bool onGrid = asCut && copies(piece) && LosslessCheck::CanCopy(*metadata, piece.rect);
            (onGrid ? blockPieces : encoded).push_back(pieces[k]);
            (onGrid ? blockIndex : encodedIndex).push_back(pieceIndex[k]);
        }
        pieces = std::move(encoded);
        pieceIndex = std::move(encodedIndex);
        std::vector<int> outOfRange;
        if (!blockPieces.empty())
            blocksOk = CopyBlocks(decoder, blockPieces, metadata, &blockOutcomes, &blocksError, &outOfRange);
        // Under auto, a piece whose values a baseline file cannot hold is
        // encoded from the pixels with the others; require leaves it failed.
        if (m_format.lossless == PieceFormat::Lossless::Auto)
            for (int k : outOfRange) {
                // The piece now stands in both lists. Marking its block entry kNotHere keeps the
                // failed copy from overwriting the encoded outcome when results are gathered.
                pieces.push_back(blockPieces[size_t(k)]);
                pieceIndex.push_back(blockIndex[size_t(k)]);
                blockIndex[size_t(k)] = kNotHere;
            }
    }
    // Every wanted piece was refused, and the reasons are already in the result.
    if (pieces.empty() && turned.empty() && blockPieces.empty())
        return result;

    BandCutter cutter(m_threads);
    cutter.SetPublish(m_publish);
    cutter.SetCancel(m_cancel);
    cutter.SetFormat(m_format, metadata);
    if (m_progress)
        cutter.SetProgress(m_progress);
    std::vector<PieceOutcome> outcomes;
    bool pictureOk = true;
    QString pictureError;
    // A streamed picture is opened again from its path by the cutter; otherwise the pixels loaded
    // above are used.
    if (!pieces.empty() && !Cancelled()) {
        if (streamed)
            pictureOk = cutter.CutFile(path, plan.page, pieces, &outcomes);
        else
            cutter.CutImage(picture.Image(), pieces, &outcomes);
        pictureError = cutter.PictureError();
    }
    // resize only adds entries: after a run the outcomes stand, and when the run was skipped by a
    // cancel every piece gets the interrupted text.
    outcomes.resize(pieces.size(), PieceOutcome { false, interrupted });
    std::vector<PieceOutcome> turnedOutcomes(turned.size(), PieceOutcome { false, interrupted });
    if (!turned.empty() && !Cancelled()) {
        // If the band pass found the picture bad, the turned pieces are not tried and fail with
        // that same error.
        std::fill(turnedOutcomes.begin(), turnedOutcomes.end(), PieceOutcome { false, pictureError });
        if (pictureOk) {
            // For a streamed JPEG the loaded picture is empty, so the source has to open the file
            // before TurnedPieces can read from it.
            DetailSource source(picture.Image());
            pictureOk = (!streamed || source.OpenJpeg(path, &pictureError))
                && TurnedPieces::Cut(source, turned, cutter, &turnedOutcomes, &pictureError);
        }
    }
    // The pixels can go now: the cutters are done, and the source built on them has left its
    // scope.
    picture.Destroy();
    blockOutcomes.resize(blockPieces.size(), PieceOutcome { false, interrupted });
    // A failed block copy marks the picture damaged, but its text is used only when the other
    // passes left none.
    if (!blocksOk) {
        pictureOk = false;
        if (pictureError.isEmpty())
            pictureError = blocksError;
    }

    // Puts outcome k at its place in the plan. Apart from entries marked kNotHere, a plan index
    // stands in just one of the three lists, so the order of the calls below does not matter.
    const auto take = [&](const std::vector<size_t>& index, const std::vector<PieceOutcome>& got) {
        for (size_t k = 0; k < index.size(); ++k)
            if (index[k] != kNotHere)
                result.pieces[index[k]] = got[k].written ? Piece { Piece::Written, QString() }
                                                     : Piece { Piece::Failed, got[k].error };
    };
    take(pieceIndex, outcomes);
    take(turnedIndex, turnedOutcomes);
    take(blockIndex, blockOutcomes);
    result.damaged = !pictureOk;
    result.pictureError = pictureError;
    return result;
}

// Copies the pieces' blocks, with the cutter asking for each output through one callback and
// reporting its end through the other. outOfRange receives positions in pieces, not in the plan.
bool PictureCutter::CopyBlocks(JpegDecoder& decoder, const std::vector<CutPiece>& pieces,
    std::shared_ptr<const PictureMetadata> metadata, std::vector<PieceOutcome>* outcomes, QString* pictureError,
    std::vector<int>* outOfRange)
{
    JpegBlockCutter cutter(m_threads);
    cutter.SetMetadata(std::move(metadata), m_format.keepExif);
    cutter.SetCancel(m_cancel);
    if (m_progress)
        cutter.SetProgress(m_progress);
    std::vector<Rect> rects;
    for (const CutPiece& piece : pieces)
        rects.push_back(piece.rect);
    // Owns the open outputs. The cutter gets a bare pointer, valid until the closing callback
    // resets the entry.
    std::vector<std::unique_ptr<AtomicFile>> files(pieces.size());
    outcomes->assign(pieces.size(), PieceOutcome());
    const bool ok = cutter.Cut(
        decoder, rects,
        [&](int i, QString* error) -> QIODevice* {
            auto& file = files[size_t(i)];
            file = std::make_unique<AtomicFile>(pieces[size_t(i)].path);
            if (file->Open())
                return file.get();
            *error = file->Reason();
            // Resetting a file that would not open leaves a null entry, which the closing callback
            // tests before it commits.
            file.reset();
            return nullptr;
        },
        [&](int i, bool written, const QString& error) {
            auto& file = files[size_t(i)];
            PieceOutcome& outcome = (*outcomes)[size_t(i)];
            // A piece counts as written only once its commit succeeds. One marked replace
            // overrides the run's publish mode, and the reason is read before the file is
            // released.
            outcome.written = written && file
                && file->Commit(pieces[size_t(i)].replace ? AtomicFile::Publish::Replace : m_publish);
            outcome.error = written && file ? file->Reason() : error;
            file.reset(); // an uncommitted file is thrown away
        });
    *pictureError = cutter.PictureError();
    *outOfRange = cutter.OutOfRange();
    return ok;
}

void PictureCutter::AddToManifest(Manifest& manifest, const ExportPlan& plan, const Result& result, bool withKept)
{
    manifest.AddPicture(plan.picture, plan.width, plan.height);
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        // A result shorter than the plan is allowed; the pieces beyond its end count as Kept.
        const Piece::State state = i < result.pieces.size() ? result.pieces[i].state : Piece::Kept;
        // Written pieces are recorded, and with withKept also those left in place that the plan
        // saw as existing. Failed, refused and outside pieces get no entry.
        if (state != Piece::Written && !(withKept && state == Piece::Kept && p.exists))
            continue;
        // A turned piece is recorded by its full rectangle, since cut may be empty for it; any
        // other by what was cut.
        Manifest::File file { p.path, p.turn != 0 ? p.rect : p.cut, p.size, {} };
        file.layer = p.name;
        file.row = p.row;
        file.scale = p.scale;
        file.column = p.column;
        if (p.tiled)
            file.overlap = p.overlap;
        // The frame is recorded only when it differs from the cut.
        if (p.frame != p.cut && p.turn == 0)
            file.frame = p.frame;
        if (p.turn != 0) {
            // The turn is listed before the crop, and the crop only when there is a rectangle to
            // keep.
            file.adjustments.push_back(LayerAdjustment::MakeFreeTurn(p.turn));
            if (!p.keep.IsRectEmpty())
                file.adjustments.push_back(LayerAdjustment::MakeCrop(p.keep));
            int w = 0, h = 0;
            QString why;
            // The size of a turned piece is known only after turning, so it is read back from the
            // written file. If that fails, the planned size stays.
            if (FileCutter::ReadSize(p.path, &w, &h, &why))
                file.size = QSize(w, h);
        }
        manifest.AddFile(file);
    }
}
