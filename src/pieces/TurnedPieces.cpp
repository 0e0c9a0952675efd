/*
 * Cuts pieces from a picture, rotates each one in memory and hands the result to a BandCutter to
 * be written. The pieces go in passes sized by a memory budget: a pass first gathers its pixels,
 * copied from the whole image or fetched together from the DetailSource, then turns and writes its
 * pieces one after another. Failing to get pixels ends the run and marks the pieces not yet
 * written, while a failed rotation or write stays with its own piece's outcome.
 */
#include "pieces/TurnedPieces.h"

#include <QCoreApplication>

#include "image/DetailSource.h"
#include "base/MemoryBudget.h"
#include "image/Picture.h"

#include <algorithm>

bool TurnedPieces::Cut(const DetailSource& source, const std::vector<Piece>& pieces, BandCutter& writer,
    std::vector<PieceResult>* outcomes, QString* pictureError, const QImage* whole)
{
    outcomes->assign(pieces.size(), PieceResult());
    const bool own = whole && !whole->isNull();
    // Bytes per pixel; a depth under 8 bits divides to 0 and is raised to 1, so the budget sum
    // still grows.
    const qint64 pixel = own ? std::max(1, whole->depth() / 8) : 4;
    // A piece and its turned copy, about three times its pixels, per piece
    // held at once; at least one piece per pass.
    const qint64 budget = std::max<qint64>(MemoryBudget::Available() / 4, 64LL << 20);
    for (size_t first = 0; first < pieces.size();) {
        size_t end = first;
        qint64 bytes = 0;
        // Takes the first piece whatever its size, so the outer loop moves on. With 4-byte pixels
        // and a 64 MiB budget, a 3000 x 1000 piece counts 36,000,000 bytes and a second one would
        // pass 67,108,864, so each gets its own pass.
        do {
            bytes += 3 * pixel * qint64(pieces[end].rect.Width()) * pieces[end].rect.Height();
            ++end;
        } while (end < pieces.size()
            && bytes + 3 * pixel * qint64(pieces[end].rect.Width()) * pieces[end].rect.Height() <= budget);

        std::vector<Rect> windows;
        for (size_t i = first; i < end; ++i)
            windows.push_back(pieces[i].rect);
        std::vector<QImage> parts;
        if (own) {
            for (const Rect& w : windows) {
                parts.push_back(whole->copy(w.toQRect() & whole->rect()));
                if (parts.back().isNull()) {
                    *pictureError = QCoreApplication::translate("TurnedPieces", "内存不足，无法旋转图层");
                    // Pieces of earlier passes keep the outcomes they already have.
                    for (size_t i = first; i < pieces.size(); ++i)
                        (*outcomes)[i] = PieceResult::Failure(*pictureError);
                    return false;
                }
            }
        } else if (!source.Fetch(windows, &parts, pictureError)) {
            for (size_t i = first; i < pieces.size(); ++i)
                (*outcomes)[i] = PieceResult::Failure(*pictureError);
            return false;
        }
        for (size_t i = first; i < end; ++i) {
            Picture piece(std::move(parts[i - first]));
            PieceResult& outcome = (*outcomes)[i];
            if (!piece.IsValid() || !piece.Rotate2(pieces[i].turn)) {
                outcome = PieceResult::Failure(piece.LastError().isEmpty()
                        ? QCoreApplication::translate("TurnedPieces", "内存不足，无法旋转图层")
                        : piece.LastError());
                continue;
            }
            const QImage& turned = piece.Image();
            const Rect& keep = pieces[i].keep;
            std::vector<PieceResult> one;
            writer.CutImage(turned,
                { CutPiece { keep.IsRectEmpty() ? Rect(0, 0, turned.width(), turned.height()) : keep, pieces[i].path,
                    pieces[i].replace } },
                &one);
            outcome = one.front();
        }
        first = end;
    }
    return true;
}
