#include "pieces/CutJob.h"

#include "base/FileBudget.h"
#include "codec/jpeg/JpegBlockCutter.h"
#include "codec/jpeg/JpegDecoder.h"
#include "codec/jpeg/JpegRowSource.h"
#include "codec/OpenRowSource.h"
#include "codec/PictureMetadata.h"
#include "image/DetailSource.h"
#include "codec/PieceEncoder.h"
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
#include <new>
#include <optional>
#include <queue>
#include <system_error>
#include <utility>

namespace {

// What a block copy of ready pieces may hold in rows of blocks (two rows of
// a 15000-pixel-wide 4:2:0 picture; more of a narrower one).
constexpr qint64 kReadyCopyRowMemory = 1536 * 1024;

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

std::unique_ptr<RowSource> CutJob::OpenBandSource(const PictureHeader& header, QString* error)
{
    if (!HasBandSource(header)) {
        *error = tr("这种图片不能分段读取");
        return nullptr;
    }
    if (header.format == PictureFormat::Jpeg) { // known to be one: opened once
        auto jpeg = std::make_unique<JpegRowSource>();
        if (jpeg->OpenFile(header.path))
            return jpeg;
        *error = jpeg->LastError();
        return nullptr;
    }
    return OpenRowSource(header.path, header.page, error);
}

bool CutJob::HasBandSource(const PictureHeader& header)
{
    return header.orientation == 1
        && (header.format == PictureFormat::Jpeg || PictureFormat::ReadsInRows(header.format));
}

int CutJob::Result::Written() const
{
    return int(std::count_if(pieces.begin(), pieces.end(), [](const PieceResult& p) { return p.IsWritten(); }));
}

CutJob::CutJob(int threads)
    : m_threads(threads)
{
}

bool CutJob::Load(const QString& path, int page, Picture* picture) const
{
    if (!m_waiting)
        return picture->Load(path, page);
    std::future<bool> loading;
    try {
        loading = std::async(std::launch::async, [path, page, picture] { return picture->Load(path, page); });
    } catch (const std::system_error&) {
        return picture->Load(path, page);
    }
    while (loading.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready)
        m_waiting();
    return loading.get();
}

PieceResult::State CutJob::Foresee(const PlannedPiece& p, const PieceFormat& format, QString* why)
{
    if (p.cut.IsRectEmpty() && p.turn == 0)
        return PieceResult::Outside;
    // A turned piece is measured once it is turned; a layer may ask for a
    // format of its own.
    const QString refusal = p.turn == 0 ? p.output.Applied(format).SizeRefusal(p.size.width(), p.size.height()) : QString();
    if (refusal.isEmpty())
        return PieceResult::Kept;
    if (why)
        *why = refusal;
    return PieceResult::Refused;
}

std::vector<PieceOrder> CutJob::Orders(const ExportPlan& plan) const
{
    std::vector<PieceOrder> orders(plan.pieces.size());
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        PieceOrder& o = orders[i];
        o.rect = p.turn != 0 ? p.rect : p.cut;
        o.turn = p.turn;
        o.keep = p.keep;
        o.path = p.path;
        o.replace = p.exists;
        o.skip = p.skip;
        o.frame = p.frame;
        // A size the frame holds is a reduction of it; any other (a turned
        // layer's) is not the band cutter's to make.
        if (p.size.width() <= p.frame.Width() && p.size.height() <= p.frame.Height())
            o.size = p.size;
        o.background = plan.background;
        if (!p.output.IsEmpty())
            o.format = p.output.Applied(m_format);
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
    return Run(header, orders, nullptr, {});
}

CutJob::Result CutJob::Run(RowSource& source, const std::vector<PieceOrder>& orders, const OpenSource& again)
{
    PictureHeader header;
    header.stored = QSize(source.Width(), source.Height());
    return Run(header, orders, &source, again);
}

CutJob::Result CutJob::Run(
    const PictureHeader& header, const std::vector<PieceOrder>& orders, RowSource* given, const OpenSource& again)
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
    std::vector<size_t> readyIndex; // ready pixels, encoded or copied
    std::vector<char> readyCopy; // per ready piece: still the file's blocks
    std::vector<char> left(orders.size(), 0); // decided to be left alone
    const bool streamed = given || HasBandSource(header);
    const bool copies = !given && header.IsUprightJpeg();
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
            const bool fromHere = copies && from && source && from->sourcePath == source->sourcePath
                && sourceUnchanged;
            // A reduced copy is not the file's blocks.
            const bool asIs = o.size.isEmpty() || o.size == QSize(o.ready->GetWidth(), o.ready->GetHeight());
            readyIndex.push_back(i);
            readyCopy.push_back(
                asIs && fromHere && LosslessCheck::WouldCopy(*o.ready, o.format ? *o.format : m_format));
            continue;
        }
        if (o.turn != 0 && given) { // a source read once cannot give the rows a turn needs again
            result.pieces[i] = PieceResult::Failure(tr("这种图片不能分段读取"));
            continue;
        }
        if (o.turn != 0) {
            turned.push_back(TurnedPieces::Piece { o.rect, o.turn, o.path, o.keep, o.replace });
            turnedIndex.push_back(i);
            continue;
        }
        // A piece the format cannot hold fails alone, with its reason.
        const PieceFormat& format = o.format ? *o.format : m_format;
        const Rect& frame = o.frame.IsRectEmpty() ? o.rect : o.frame;
        const QSize written = o.size.isEmpty() ? QSize(frame.Width(), frame.Height()) : o.size;
        const QString why = format.SizeRefusal(written.width(), written.height());
        if (!why.isEmpty()) {
            result.pieces[i] = PieceResult { PieceResult::Refused, why };
            continue;
        }
        // Padded or reduced pieces are not the file's blocks.
        const bool asCut = frame == o.rect && written == QSize(o.rect.Width(), o.rect.Height());
        const CutPiece piece { o.rect, o.path, o.replace, o.frame, o.size, o.background, o.format };
        if (copies && format.CopiesBlocks() && source && asCut && LosslessCheck::CanCopy(*source, o.rect)) {
            blocks.push_back(piece);
            blockIndex.push_back(i);
        } else {
            banded.push_back(piece);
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
    // The file is opened once to cut (once more only when both block
    // copies and bands are wanted), and must still be the picture its
    // header described.
    JpegDecoder decoder;
    std::unique_ptr<RowSource> rowSource;
    Picture picture;
    std::shared_ptr<const PictureMetadata> metadata = header.metadata;
    if (!given && !blocks.empty()) {
        if (!decoder.OpenFile(path)) {
            result.readError = decoder.LastError();
            return result;
        }
        if (changed(QSize(decoder.Width(), decoder.Height()), header.stored))
            return result;
    }
    if (!given && streamed && !banded.empty()) {
        QString why;
        rowSource = OpenBandSource(header, &why);
        if (!rowSource) {
            result.readError = why;
            return result;
        }
        if (changed(QSize(rowSource->Width(), rowSource->Height()), header.stored))
            return result;
    }
    if (!given && ((!streamed && !banded.empty()) || !turned.empty())) {
        const bool loaded = Load(path, header.page, &picture);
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
        if (!metadata)
            metadata = picture.Metadata();
    }

    bool pictureOk = true;
    QString pictureError;
    const auto take = [&](const std::vector<size_t>& index, const std::vector<PieceResult>& got) {
        for (size_t k = 0; k < index.size(); ++k)
            result.pieces[index[k]] = k < got.size() ? got[k] : PieceResult::Failure(interrupted);
    };

    // Block copies first: no pixel decoded, one read of the file per pass.
    // They and the ready pixels are put in place by one writer.
    // Block copies are put in place on the copy's own threads: the writer
    // needs threads of its own only to encode ready pixels (and each one
    // reserves a stack the copy may need when memory is short).
    std::optional<PieceWriter> writer;
    if (!blocks.empty() || !readyIndex.empty())
        writer.emplace(readyIndex.empty() ? 0 : ThreadCount() - 1);
    if (!blocks.empty() && !Cancelled()) {
        std::vector<PieceResult> got;
        const long long base = rowsDone;
        QString why;
        std::vector<size_t> outOfRange;
        const BlockCopy copy = CopyBlocks(*writer, decoder, header, metadata, blocks, &got, &why,
            [&](long long done) { tell(base + done); }, &outOfRange);
        take(blockIndex, got);
        // Under auto, a piece whose values a baseline file cannot hold is
        // encoded from the pixels with the others; require leaves it failed.
        if (m_format.lossless == PieceFormat::Lossless::Auto && copy != BlockCopy::OutOfMemory) {
            for (size_t k : outOfRange) {
                banded.push_back(blocks[k]);
                bandedIndex.push_back(blockIndex[k]);
                result.pieces[blockIndex[k]] = PieceResult();
            }
        }
        if (copy == BlockCopy::OutOfMemory) {
            result.outOfMemory = true;
        } else if (copy == BlockCopy::Damaged) {
            pictureOk = false;
            pictureError = why;
        }
    }

    // Ready pixels, each encoded as it is or copied from the file, in turn.
    if (!readyIndex.empty() && !Cancelled() && !result.outOfMemory)
        WriteReady(*writer, header, orders, readyIndex, readyCopy, &result, &left, tell, rowsDone);
    writer.reset();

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
            const BandCutter::OpenSource open = given
                ? BandCutter::OpenSource([&again](QString* error) -> std::unique_ptr<RowSource> {
                      if (again)
                          return again(error);
                      *error = tr("这种图片不能分段读取");
                      return nullptr;
                  })
                : BandCutter::OpenSource([&header](QString* error) { return OpenBandSource(header, error); });
            QString why;
            if (!given && !rowSource) { // pieces the block copy handed back
                rowSource = open(&why);
                if (rowSource && QSize(rowSource->Width(), rowSource->Height()) != header.stored) {
                    why = changedText.arg(rowSource->Width()).arg(rowSource->Height()).arg(header.stored.width()).arg(header.stored.height());
                    rowSource.reset();
                }
            }
            RowSource* rows = given ? given : rowSource.get();
            if (rows) {
                pictureOk = cutter.Cut(*rows, open, banded, &got) && pictureOk;
            } else {
                got.assign(banded.size(), PieceResult::Failure(why));
                pictureOk = false;
                if (pictureError.isEmpty())
                    pictureError = why;
            }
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
            pictureOk = (!header.IsUprightJpeg() || detail.OpenJpeg(path, &pictureError))
                && TurnedPieces::Cut(detail, turned, cutter, &got, &pictureError,
                    header.IsUprightJpeg() ? nullptr : &std::as_const(picture).Image());
        }
        take(turnedIndex, got);
    }
    picture.Destroy();

    // Whatever was not reached was stopped.
    for (size_t i = 0; i < orders.size(); ++i)
        if (result.pieces[i].state == PieceResult::Kept && !orders[i].skip && !left[i])
            result.pieces[i] = PieceResult::Failure(result.outOfMemory ? PieceWriter::NoMemoryReason() : interrupted);
    result.damaged = !pictureOk && !result.outOfMemory;
    result.pictureError = pictureError;
    return result;
}

namespace {

// Which pieces of blocks (by their MCU rows, rows[i] = first and last) each
// read of the file writes, so that the pieces open at once, lag rows
// behind the reading included, hold at most openPieces files' worth.
std::vector<std::vector<size_t>> planCopies(
    const std::vector<std::pair<int, int>>& rows, int lag, int openPieces)
{
    std::vector<size_t> byTop(rows.size());
    for (size_t i = 0; i < byTop.size(); ++i)
        byTop[i] = i;
    std::stable_sort(byTop.begin(), byTop.end(), [&](size_t a, size_t b) { return rows[a].first < rows[b].first; });
    struct Load {
        std::priority_queue<int, std::vector<int>, std::greater<int>> ends; // last rows of open pieces, plus lag
        int open = 0;
    };
    std::vector<std::vector<size_t>> passes;
    std::vector<Load> loads;
    for (size_t i : byTop) {
        size_t k = 0;
        for (; k < passes.size(); ++k) {
            Load& load = loads[k];
            while (!load.ends.empty() && load.ends.top() < rows[i].first) {
                load.ends.pop();
                --load.open;
            }
            if (load.open < openPieces)
                break;
        }
        if (k == passes.size()) {
            passes.emplace_back();
            loads.emplace_back();
        }
        passes[k].push_back(i);
        loads[k].ends.push(rows[i].second + lag);
        ++loads[k].open;
    }
    return passes;
}

} // namespace

CutJob::BlockCopy CutJob::CopyBlocks(PieceWriter& writer, JpegDecoder& fresh, const PictureHeader& header,
    const std::shared_ptr<const PictureMetadata>& metadata, const std::vector<CutPiece>& blocks,
    std::vector<PieceResult>* got, QString* pictureError, const std::function<void(long long)>& progress,
    std::vector<size_t>* outOfRange)
{
    outOfRange->clear();
    got->assign(blocks.size(), PieceResult::Failure(tr("已中断")));
    const QSize mcu = metadata && metadata->grid.IsValid() ? metadata->grid.BlockSize() : QSize(8, 8);
    std::vector<std::pair<int, int>> rows(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        rows[i] = { blocks[i].rect.top / mcu.height(), (blocks[i].rect.bottom - 1) / mcu.height() };
    const int threads = ThreadCount();
    // Encoding threads may be this many rows behind the reading.
    const int lag = 2 * threads + 2;
    // Each piece holds its unnamed file and its folder; the file read holds one.
    const int openPieces = std::max(1, (FileBudget::Free() - 1) / 2);
    const std::vector<std::vector<size_t>> passes = planCopies(rows, lag, openPieces);

    std::atomic<long long> done { 0 };
    bool outOfMemory = false;
    for (size_t k = 0; k < passes.size(); ++k) {
        if (Cancelled())
            return BlockCopy::Done;
        JpegDecoder again;
        JpegDecoder* decoder = &fresh;
        if (k > 0) {
            if (!again.OpenFile(header.path)) {
                *pictureError = again.LastError();
                for (size_t p = k; p < passes.size(); ++p)
                    for (size_t i : passes[p])
                        (*got)[i] = PieceResult::Failure(*pictureError);
                return BlockCopy::Damaged;
            }
            decoder = &again;
        }
        const std::vector<size_t>& members = passes[k];
        std::vector<Rect> rects;
        for (size_t i : members)
            rects.push_back(blocks[i].rect);
        // The writer's pieces (and their files) are made here, before the
        // reading takes its memory: the encoding threads must not need to
        // make one. Each is put in place as soon as its copy is whole.
        std::vector<int> ids(members.size());
        for (size_t m = 0; m < members.size(); ++m)
            ids[m] = writer.AddOutside(blocks[members[m]].path);
        std::vector<char> told(members.size(), 0);
        JpegBlockCutter cutter(m_threads);
        cutter.SetMetadata(metadata, m_format.keepExif);
        cutter.SetCancel(m_cancel);
        cutter.SetProgress([&](long long, long long) { progress(done.load()); });
        bool ok = false;
        try {
            ok = cutter.Cut(
                *decoder, rects, [&](int m, QString* error) { return writer.OpenOutside(ids[size_t(m)], error); },
                [&](int m, const PieceResult& r) {
                    const CutPiece& piece = blocks[members[size_t(m)]];
                    told[size_t(m)] = 1;
                    writer.FinishOutside(
                        ids[size_t(m)], r, piece.replace ? AtomicFile::Publish::Replace : m_publish);
                    done += piece.rect.Height();
                });
        } catch (const std::bad_alloc&) {
            // No memory to start the copy: nothing of it was written.
            outOfMemory = true;
        }
        const PieceResult noMemory { PieceResult::Failed, PieceWriter::NoMemoryReason() };
        for (size_t m = 0; m < members.size(); ++m)
            if (!told[m])
                writer.FinishOutside(ids[m], noMemory, m_publish);
        writer.Drain();
        for (size_t m = 0; m < members.size(); ++m)
            (*got)[members[m]] = writer.Result(ids[m]);
        progress(done.load());
        for (int m : cutter.OutOfRange())
            outOfRange->push_back(members[size_t(m)]);
        if (cutter.OutOfMemory() || outOfMemory || writer.OutOfMemory()) {
            outOfMemory = true;
            break;
        }
        if (!ok) {
            *pictureError = cutter.PictureError();
            for (size_t p = k + 1; p < passes.size(); ++p)
                for (size_t i : passes[p])
                    (*got)[i] = PieceResult::Failure(*pictureError);
            return BlockCopy::Damaged;
        }
    }
    if (outOfMemory)
        for (PieceResult& r : *got)
            if (!r.IsWritten())
                r = PieceResult { PieceResult::Failed, PieceWriter::NoMemoryReason() };
    return outOfMemory ? BlockCopy::OutOfMemory : BlockCopy::Done;
}

int CutJob::ThreadCount() const
{
    return m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount());
}

CutJob::Encoding CutJob::EncodingOf(const PieceFormat& format) const
{
    if (m_encoding)
        return m_encoding;
    return [format](const Picture& picture, QIODevice& file, QString* reason) {
        // The program's own JPEG streams straight into the file.
        if (format == PieceFormat())
            return picture.WriteJpeg(file, reason);
        QByteArray bytes;
        return picture.Encode(format, &bytes, reason) && writeBytes(file, bytes, reason);
    };
}

CutJob::Encoding CutJob::ReducedEncoding(const PieceFormat& format, const QSize& size, QRgb background)
{
    // The rows go through the encoder a band cut uses, so a reduced copy of
    // ready pixels is made as korvel-cut makes one from the file's.
    return [format, size, background](const Picture& picture, QIODevice& file, QString* reason) {
        const QImage& image = picture.Image();
        CutPiece piece;
        piece.rect = Rect(0, 0, image.width(), image.height());
        piece.size = size;
        piece.background = background;
        const std::unique_ptr<PieceEncoder> encoder
            = BandCutter::EncoderFor(piece, format, picture.Metadata(), image.format());
        const bool gray = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
        const bool ok = encoder->Begin(&file, image.width(), image.height(), gray)
            && encoder->WriteRows(image.constBits(), image.bytesPerLine(), image.height()) && encoder->Finish();
        if (!ok)
            *reason = encoder->LastError();
        return ok;
    };
}

void CutJob::CopyReady(PieceWriter& writer, const PictureHeader& header, const std::vector<PieceOrder>& orders,
    const std::vector<size_t>& index, const std::vector<size_t>& group, std::vector<int>* ids,
    const std::function<void(long long)>& progress, bool* outOfMemory)
{
    // The file must still be the picture the pixels were loaded from; if
    // it cannot be read so, the pixels are encoded instead.
    JpegDecoder decoder;
    if (!decoder.OpenFile(header.path) || QSize(decoder.Width(), decoder.Height()) != header.stored)
        return;
    std::vector<Rect> rects;
    std::vector<int> mine(group.size());
    for (size_t m = 0; m < group.size(); ++m) {
        const Picture& picture = *orders[index[group[m]]].ready;
        rects.push_back(whereFrom(picture));
        mine[m] = writer.AddOutside(orders[index[group[m]]].path);
    }
    std::vector<char> told(group.size(), 0);
    std::vector<char> whole(group.size(), 0);
    std::atomic<long long> done { 0 };
    JpegBlockCutter cutter(m_threads);
    // The pixels are in memory already (a window's layers): the copy adds
    // as little to that as it can.
    cutter.SetRowMemory(kReadyCopyRowMemory);
    cutter.SetMetadata(header.metadata, m_format.keepExif);
    cutter.SetCancel(m_cancel);
    cutter.SetProgress([&](long long, long long) { progress(done.load()); });
    try {
        cutter.Cut(
            decoder, rects, [&](int m, QString* error) { return writer.OpenOutside(mine[size_t(m)], error); },
            [&](int m, const PieceResult& r) {
                whole[size_t(m)] = r.IsWritten();
                told[size_t(m)] = 1;
                // Not closed: it waits, unnamed, for its turn.
                writer.FinishOutside(mine[size_t(m)], r);
                done += rects[size_t(m)].Height();
            });
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
    }
    const PieceResult noMemory { PieceResult::Failed, PieceWriter::NoMemoryReason() };
    for (size_t m = 0; m < group.size(); ++m)
        if (!told[m])
            writer.FinishOutside(mine[m], noMemory);
    *outOfMemory = *outOfMemory || cutter.OutOfMemory();
    progress(done.load());
    const bool stopped = Cancelled() || *outOfMemory;
    for (size_t m = 0; m < group.size(); ++m) {
        if (whole[m] || stopped) {
            (*ids)[group[m]] = mine[m];
        } else {
            // A piece the copy could not write is encoded instead.
            writer.Drop(mine[m]);
        }
    }
}

void CutJob::WriteReady(PieceWriter& writer, const PictureHeader& header, const std::vector<PieceOrder>& orders,
    const std::vector<size_t>& index, std::vector<char> copy, Result* result, std::vector<char>* left,
    const std::function<void(long long)>& tell, long long base)
{
    const size_t n = index.size();
    const int threads = ThreadCount();
    // Pieces encoded ahead of the decisions: enough to keep the threads
    // busy, few enough that open files and disk space stay small.
    const int ahead = 2 * threads;
    const QString empty = tr("图层没有图像");
    std::vector<int> ids(n, -1); // the writer's piece, once handed over
    std::vector<char> held(n, 0); // a copy waiting, unnamed, for its turn
    int heldCount = 0;
    size_t next = 0; // pieces before it are handed over
    bool outOfMemory = false;
    long long rows = base; // rows of the pieces decided
    const auto stop = [&] { return Cancelled() || outOfMemory || writer.OutOfMemory(); };
    const auto rowsOfPiece = [&](size_t k) { return (long long)rowsOf(orders[index[k]]); };
    // Encoding pieces not finished: held copies are not encoding.
    const auto encoding = [&] { return writer.Pending() - heldCount; };

    const auto encode = [&](size_t k) {
        const PieceOrder& o = orders[index[k]];
        ids[k] = writer.Add(o.path);
        const QSize own(o.ready->GetWidth(), o.ready->GetHeight());
        const Encoding encoding = o.size.isEmpty() || o.size == own
            ? EncodingOf(o.format ? *o.format : m_format)
            : ReducedEncoding(o.format ? *o.format : m_format, o.size, o.background);
        writer.Post(ids[k], [picture = *o.ready, encoding, &empty](QIODevice& file, QString* reason) {
            if (!picture.IsValid()) {
                *reason = empty;
                return false;
            }
            return encoding(picture, file, reason);
        });
    };
    // The copies from piece from on, as many as the open files allow, all
    // in one read of the file; the others wait for the next read.
    const auto copyFrom = [&](size_t from) {
        const size_t budget = size_t(std::max(1, (FileBudget::Free() - 1) / 2 - ahead));
        std::vector<size_t> group;
        for (size_t k = from; k < n && group.size() < budget; ++k)
            if (copy[k] && ids[k] < 0)
                group.push_back(k);
        const long long at = rows;
        CopyReady(writer, header, orders, index, group, &ids, [&](long long done) { tell(at + done); }, &outOfMemory);
        for (size_t k : group) {
            copy[k] = 0; // copied, or to be encoded
            if (ids[k] >= 0) {
                held[k] = 1;
                ++heldCount;
            }
        }
    };
    const auto handOver = [&] {
        while (next < n && ids[next] >= 0)
            ++next;
        if (next == n)
            return;
        if (copy[next])
            copyFrom(next);
        if (ids[next] < 0 && !stop())
            encode(next);
        ++next;
    };
    const auto settle = [&] { writer.Drain(); };

    size_t k = 0;
    for (; k < n; ++k) {
        while (ids[k] < 0 && !stop()) {
            writer.HelpUntil([&] {
                tell(rows);
                return stop() || encoding() < ahead;
            });
            if (!stop())
                handOver();
        }
        while (!stop() && next < n && encoding() < ahead)
            handOver();
        tell(rows);
        if (stop())
            break;
        const PieceOrder& o = orders[index[k]];
        const Decision decision = m_decide ? m_decide(index[k], settle) : Decision::Write;
        if (decision == Decision::Stop)
            break;
        if (held[k]) {
            held[k] = 0;
            --heldCount;
        }
        if (decision == Decision::Leave) {
            writer.Drop(ids[k]);
            ids[k] = -1;
            (*left)[index[k]] = 1;
            rows += rowsOfPiece(k);
            continue;
        }
        const bool replace = decision == Decision::Replace || o.replace;
        writer.Close(ids[k], replace ? AtomicFile::Publish::Replace : m_publish);
        rows += rowsOfPiece(k);
    }
    const size_t decided = k;
    // Nothing after a stop is written; what was handed over goes.
    for (size_t later = decided; later < n; ++later)
        if (ids[later] >= 0)
            writer.Drop(ids[later]);
    // The last files, every one decided: the caller hears how far they are.
    if (decided == n && !stop()) {
        writer.HelpUntil([&] {
            long long finished = base;
            bool all = true;
            for (size_t j = 0; j < n; ++j) {
                if (ids[j] < 0 || writer.IsFinished(ids[j]))
                    finished += rowsOfPiece(j);
                else
                    all = false;
            }
            tell(finished);
            return all;
        });
    }
    writer.Drain();
    result->outOfMemory = result->outOfMemory || outOfMemory || writer.OutOfMemory();
    for (size_t j = 0; j < decided; ++j)
        result->pieces[index[j]] = ids[j] >= 0 ? writer.Result(ids[j]) : PieceResult { PieceResult::Kept, QString() };
    // The last word is the whole of what was decided, whatever the timing
    // of the last files was.
    tell(rows);
}

void CutJob::AddToManifest(Manifest& manifest, const ExportPlan& plan, const Result& result, bool withKept)
{
    manifest.AddPicture(plan.picture, plan.width, plan.height);
    for (const Rect& r : plan.leftOut)
        manifest.AddLeftOut(r);
    for (size_t i = 0; i < plan.pieces.size(); ++i) {
        const PlannedPiece& p = plan.pieces[i];
        if (p.trimmedAway || p.blank) {
            manifest.AddLeftOut(p.trimmedAway ? p.untrimmed : p.cut);
            continue;
        }
        const PieceResult::State state = i < result.pieces.size() ? result.pieces[i].state : PieceResult::Kept;
        if (state != PieceResult::Written && !(withKept && state == PieceResult::Kept && p.exists))
            continue;
        Manifest::File file { p.path, p.turn != 0 ? p.rect : p.cut, p.size, {} };
        file.layer = p.name;
        file.row = p.row;
        file.scale = p.scale;
        file.column = p.column;
        if (p.tiled)
            file.overlap = p.overlap;
        if (p.frame != p.cut && p.turn == 0)
            file.frame = p.frame;
        file.untrimmed = p.untrimmed;
        if (p.turn != 0) {
            file.adjustments.push_back(LayerAdjustment::MakeFreeTurn(p.turn));
            if (!p.keep.IsRectEmpty())
                file.adjustments.push_back(LayerAdjustment::MakeCrop(p.keep));
            PictureHeader written;
            QString why;
            if (PictureHeader::Read(p.path, &written, &why))
                file.size = written.Upright();
        }
        manifest.AddFile(file);
    }
}
