#include "pieces/CutJob.h"

#include "codec/JpegBlockCutter.h"
#include "codec/JpegDecoder.h"
#include "codec/PictureMetadata.h"
#include "image/DetailSource.h"
#include "pieces/BandCutter.h"
#include "pieces/ExportPlan.h"
#include "pieces/LosslessCheck.h"
#include "pieces/Manifest.h"
#include "pieces/PieceWriter.h"
#include "pieces/TurnedPieces.h"

#include <QFileInfo>
#include <QThread>
#include <QSize>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace {

Rect whereFrom(const Picture& picture)
{
    const QPoint at = picture.Origin();
    return Rect(at.x(), at.y(), at.x() + picture.GetWidth(), at.y() + picture.GetHeight());
}

int rowsOf(const PieceOrder& order)
{
    return order.ready ? order.ready->GetHeight() : order.rect.Height();
}

bool writeBytes(QIODevice& file, const QByteArray& bytes, QString* reason)
{
    if (file.write(bytes) == bytes.size())
        return true;
    *reason = file.errorString();
    return false;
}

} // namespace

int CutJob::Result::Written() const
{
    return int(std::count_if(pieces.begin(), pieces.end(), [](const PieceResult& p) { return p.IsWritten(); }));
}

CutJob::CutJob(int threads)
    : m_threads(threads)
{
}

bool CutJob::Load(const QString& path, Picture* picture) const
{
    if (!m_waiting)
        return picture->Load(path);
    std::future<bool> loading;
    try {
        loading = std::async(std::launch::async, [path, picture] { return picture->Load(path); });
    } catch (const std::system_error&) {
        return picture->Load(path);
    }
    while (loading.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready)
        m_waiting();
    return loading.get();
}

std::vector<PieceOrder> CutJob::Orders(const ExportPlan& plan)
{
    std::vector<PieceOrder> orders(plan.pieces.size());
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        PieceOrder& o = orders[i];
        o.rect = p.turn != 0 ? p.rect : p.cut;
        o.turn = p.turn;
        o.path = p.path;
        o.replace = p.exists;
        o.skip = p.skip;
    }
    return orders;
}

CutJob::Result CutJob::Cut(const ExportPlan& plan)
{
    PictureHeader header;
    QString why;
    if (!PictureHeader::Read(plan.picture, &header, &why)) {
        Result result;
        result.pieces.resize(plan.pieces.size());
        const QFileInfo info(plan.picture);
        result.readError = !info.exists() && !info.isSymLink() ? tr("文件不存在") : why;
        return result;
    }
    return Cut(header, plan);
}

CutJob::Result CutJob::Cut(const PictureHeader& header, const ExportPlan& plan)
{
    if (header.Upright() == QSize(plan.width, plan.height))
        return Run(header, Orders(plan));
    Result result;
    result.pieces.resize(plan.pieces.size());
    result.readError = tr("图片在切割前被改动了（%1 × %2 像素，先前是 %3 × %4）")
                           .arg(header.Width())
                           .arg(header.Height())
                           .arg(plan.width)
                           .arg(plan.height);
    return result;
}

CutJob::Result CutJob::Run(const PictureHeader& header, const std::vector<PieceOrder>& orders)
{
    const QString& path = header.path;
    Result result;
    result.pieces.resize(orders.size());
    const QString interrupted = tr("已中断");
    long long totalRows = 0;
    bool anyWanted = false;
    for (size_t i = 0; i < orders.size(); ++i) {
        const PieceOrder& o = orders[i];
        if (!o.ready && o.rect.IsRectEmpty() && o.turn == 0)
            result.pieces[i].state = PieceResult::Outside;
        else if (!o.skip) {
            anyWanted = true;
            totalRows += rowsOf(o);
        }
    }
    const auto interruptAll = [&] {
        for (size_t i = 0; i < orders.size(); ++i)
            if (result.pieces[i].state == PieceResult::Kept && !orders[i].skip)
                result.pieces[i] = PieceResult::Failure(interrupted);
    };
    if (!anyWanted)
        return result;
    if (Cancelled()) {
        interruptAll();
        return result;
    }
    // Rows of pieces done: finished pieces, and for pieces cut in bands the
    // rows fed so far.
    long long rowsDone = 0;
    const auto tell = [&](long long done) {
        rowsDone = std::max(rowsDone, done);
        if (m_progress)
            m_progress(std::min(rowsDone, totalRows), totalRows);
    };

    // Routing: every piece goes one way.
    std::vector<CutPiece> banded; // from bands of the file, or the picture read whole
    std::vector<size_t> bandedIndex;
    std::vector<CutPiece> blocks; // copied block for block
    std::vector<size_t> blockIndex;
    std::vector<TurnedPieces::Piece> turned;
    std::vector<size_t> turnedIndex;
    std::vector<size_t> readyIndex; // ready pixels, encoded
    const bool streamed = header.IsUprightJpeg();
    const PictureMetadata* source = header.metadata.get();
    const PictureMetadata* checkedSource = nullptr;
    bool sourceUnchanged = false;
    for (size_t i = 0; i < orders.size(); ++i) {
        const PieceOrder& o = orders[i];
        if (o.skip || result.pieces[i].state == PieceResult::Outside)
            continue; // its number stays used
        if (o.ready) {
            // Ready pixels still as loaded from this very file, on its
            // block grid, are copied from the file.
            // A window's layers came from the file as it was when opened; a
            // file changed since no longer holds their pixels.
            const PictureMetadata* from = o.ready->Metadata().get();
            if (from && from != checkedSource) {
                checkedSource = from;
                sourceUnchanged = from->SourceUnchanged();
            }
            const bool fromHere = streamed && from && source && from->sourcePath == source->sourcePath
                && sourceUnchanged;
            if (fromHere && LosslessCheck::WouldCopy(*o.ready, m_format)) {
                blocks.push_back(CutPiece { whereFrom(*o.ready), o.path, o.replace });
                blockIndex.push_back(i);
            } else {
                readyIndex.push_back(i);
            }
            continue;
        }
        if (o.turn != 0) {
            turned.push_back(TurnedPieces::Piece { o.rect, o.turn, o.path, o.replace });
            turnedIndex.push_back(i);
            continue;
        }
        // A piece the format cannot hold fails alone, with its reason.
        const QString why = m_format.SizeRefusal(o.rect.Width(), o.rect.Height());
        if (!why.isEmpty()) {
            result.pieces[i] = PieceResult { PieceResult::Refused, why };
            continue;
        }
        if (streamed && m_format.CopiesBlocks() && source && LosslessCheck::CanCopy(*source, o.rect)) {
            blocks.push_back(CutPiece { o.rect, o.path, o.replace });
            blockIndex.push_back(i);
        } else {
            banded.push_back(CutPiece { o.rect, o.path, o.replace });
            bandedIndex.push_back(i);
        }
    }

    // The file, opened once to cut: still the picture its header described?
    const QString changedText = tr("图片在切割前被改动了（%1 × %2 像素，先前是 %3 × %4）");
    const auto changed = [&](const QSize& now, const QSize& then) {
        if (now == then)
            return false;
        result.readError = changedText.arg(now.width()).arg(now.height()).arg(then.width()).arg(then.height());
        return true;
    };
    JpegDecoder decoder;
    bool decoderFresh = false;
    Picture picture;
    std::shared_ptr<const PictureMetadata> metadata = header.metadata;
    const bool needsFile = !blocks.empty() || !banded.empty() || !turned.empty();
    if (needsFile && streamed) {
        if (!decoder.OpenFile(path)) {
            result.readError = decoder.LastError();
            return result;
        }
        if (changed(QSize(decoder.Width(), decoder.Height()), header.stored))
            return result;
        metadata = std::make_shared<const PictureMetadata>(decoder.Metadata());
        decoderFresh = true;
    } else if (!banded.empty() || !turned.empty()) {
        const bool loaded = Load(path, &picture);
        if (Cancelled()) {
            interruptAll();
            return result;
        }
        if (!loaded) {
            const QFileInfo info(path);
            result.readError = picture.LastError();
            if (!info.exists() && !info.isSymLink())
                result.readError = tr("文件不存在");
            return result;
        }
        if (changed(QSize(picture.GetWidth(), picture.GetHeight()), header.Upright()))
            return result;
        metadata = picture.Metadata();
    }

    bool pictureOk = true;
    QString pictureError;
    const auto take = [&](const std::vector<size_t>& index, const std::vector<PieceResult>& got) {
        for (size_t k = 0; k < index.size(); ++k)
            result.pieces[index[k]] = k < got.size() ? got[k] : PieceResult::Failure(interrupted);
    };

    // Block copies first: one read of the file, no pixel decoded.
    if (!blocks.empty() && !Cancelled()) {
        JpegBlockCutter cutter(m_threads);
        cutter.SetMetadata(metadata, m_format.keepExif);
        cutter.SetCancel(m_cancel);
        std::vector<Rect> rects;
        for (const CutPiece& piece : blocks)
            rects.push_back(piece.rect);
        std::vector<std::unique_ptr<AtomicFile>> files(blocks.size());
        std::vector<PieceResult> got(blocks.size());
        std::atomic<long long> done { 0 };
        const long long base = rowsDone;
        cutter.SetProgress([&](long long, long long) { tell(base + done.load()); });
        const bool ok = cutter.Cut(
            decoder, rects,
            [&](int i, QString* error) -> QIODevice* {
                auto file = std::make_unique<AtomicFile>(blocks[size_t(i)].path);
                if (!file->Open()) {
                    *error = file->Reason();
                    return nullptr;
                }
                files[size_t(i)] = std::move(file);
                return files[size_t(i)].get();
            },
            [&](int i, const PieceResult& r) {
                std::unique_ptr<AtomicFile> file = std::move(files[size_t(i)]);
                PieceResult& outcome = got[size_t(i)];
                outcome = r;
                if (r.IsWritten()) {
                    const bool committed = file
                        && file->Commit(blocks[size_t(i)].replace ? AtomicFile::Publish::Replace : m_publish);
                    outcome = committed ? PieceResult::Done() : PieceResult::Failure(file ? file->Reason() : QString());
                }
                done += blocks[size_t(i)].rect.Height();
                // An uncommitted file is thrown away with it.
            });
        decoderFresh = false;
        take(blockIndex, got);
        if (cutter.OutOfMemory())
            result.outOfMemory = true;
        else if (!ok) {
            pictureOk = false;
            pictureError = cutter.PictureError();
        }
        tell(base + done.load());
    }

    // Ready pixels, each encoded as it is.
    if (!readyIndex.empty() && !Cancelled() && !result.outOfMemory) {
        const int threads = m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount());
        PieceWriter writer(threads - 1);
        const int ahead = 2 * threads;
        std::vector<int> ids(readyIndex.size(), -1);
        long long rows = rowsDone;
        const PieceFormat format = m_format;
        const QString empty = tr("图层没有图像");
        const Encoding encoding = m_encoding
            ? m_encoding
            : Encoding([format](const Picture& picture, QIODevice& file, QString* reason) {
                  // The program's own JPEG streams straight into the file.
                  if (format == PieceFormat())
                      return picture.WriteJpeg(file, reason);
                  QByteArray bytes;
                  return picture.Encode(format, &bytes, reason) && writeBytes(file, bytes, reason);
              });
        for (size_t k = 0; k < readyIndex.size(); ++k) {
            writer.HelpUntil([&] { return writer.Pending() < ahead || Cancelled() || writer.OutOfMemory(); });
            if (Cancelled() || writer.OutOfMemory())
                break;
            const PieceOrder& o = orders[readyIndex[k]];
            ids[k] = writer.Add(o.path);
            writer.Post(ids[k], [picture = *o.ready, &encoding, &empty](QIODevice& file, QString* reason) {
                if (!picture.IsValid()) {
                    *reason = empty;
                    return false;
                }
                return encoding(picture, file, reason);
            });
            writer.Close(ids[k], o.replace ? AtomicFile::Publish::Replace : m_publish);
            tell(rows);
            rows += rowsOf(o);
        }
        writer.Drain();
        result.outOfMemory = result.outOfMemory || writer.OutOfMemory();
        std::vector<PieceResult> got(readyIndex.size(), PieceResult::Failure(result.outOfMemory ? PieceWriter::NoMemoryReason() : interrupted));
        for (size_t k = 0; k < readyIndex.size(); ++k)
            if (ids[k] >= 0)
                got[k] = writer.Result(ids[k]);
        take(readyIndex, got);
        tell(rows);
    }

    // The rest from bands of the file, or from the picture read whole.
    BandCutter cutter(m_threads);
    cutter.SetPublish(m_publish);
    cutter.SetCancel(m_cancel);
    cutter.SetFormat(m_format, metadata);
    if (!banded.empty() && !Cancelled() && !result.outOfMemory) {
        const long long base = rowsDone;
        cutter.SetProgress([&](long long done, long long) { tell(base + done); });
        std::vector<PieceResult> got;
        if (streamed) {
            const bool cut = decoderFresh ? cutter.CutJpeg(decoder, path, banded, &got)
                                          : cutter.CutJpeg(path, banded, &got);
            pictureOk = pictureOk && cut;
            decoderFresh = false;
        } else {
            cutter.CutImage(picture.Image(), banded, &got);
        }
        if (pictureError.isEmpty())
            pictureError = cutter.PictureError();
        result.outOfMemory = result.outOfMemory || cutter.OutOfMemory();
        take(bandedIndex, got);
        cutter.SetProgress({});
    }

    // Found tilted photos, straightened by their turn.
    if (!turned.empty() && !Cancelled() && !result.outOfMemory) {
        std::vector<PieceResult> got(turned.size(), PieceResult::Failure(pictureError));
        if (pictureOk) {
            DetailSource detail(picture.Image());
            pictureOk = (!streamed || detail.OpenJpeg(path, &pictureError))
                && TurnedPieces::Cut(detail, turned, cutter, &got, &pictureError);
        }
        take(turnedIndex, got);
    }
    picture.Destroy();

    // Whatever was not reached was stopped.
    for (size_t i = 0; i < orders.size(); ++i)
        if (result.pieces[i].state == PieceResult::Kept && !orders[i].skip)
            result.pieces[i] = PieceResult::Failure(result.outOfMemory ? PieceWriter::NoMemoryReason() : interrupted);
    result.damaged = !pictureOk && !result.outOfMemory;
    result.pictureError = pictureError;
    return result;
}

void CutJob::AddToManifest(Manifest& manifest, const ExportPlan& plan, const Result& result, bool withKept)
{
    manifest.AddPicture(plan.picture, plan.width, plan.height);
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        const PieceResult::State state = i < result.pieces.size() ? result.pieces[i].state : PieceResult::Kept;
        if (state != PieceResult::Written && !(withKept && state == PieceResult::Kept && p.exists))
            continue;
        Manifest::File file { p.path, p.turn != 0 ? p.rect : p.cut, p.size, {} };
        if (p.turn != 0) {
            file.adjustments.push_back(LayerAdjustment::MakeFreeTurn(p.turn));
            PictureHeader written;
            QString why;
            if (PictureHeader::Read(p.path, &written, &why))
                file.size = written.Upright();
        }
        manifest.AddFile(file);
    }
}
