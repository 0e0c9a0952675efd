#include "pieces/BandCutter.h"

#include "codec/PieceEncoder.h"
#include "codec/RowConverter.h"
#include "codec/RowSource.h"
#include "base/MemoryBudget.h"
#include "base/WorkerThread.h"
#include "image/Picture.h"
#include "pieces/FramedEncoder.h"
#include "pieces/PieceWriter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <queue>

#include <sys/resource.h>

namespace {

// Open files an open piece holds: its unnamed file and its folder.
constexpr int kFilesPerPiece = 2;
// Descriptors kept for everything else (the source, the libraries, stdio).
constexpr int kReservedFiles = 64;

// The band buffers of one pass. A band goes back to the free list when the
// last step holding it (run or skipped) lets go of its Hold.
class BandPool {
public:
    BandPool(int count, size_t bytes)
        : m_buffers(size_t(count))
    {
        for (int i = 0; i < count; ++i) {
            m_buffers[size_t(i)].resize(bytes);
            m_free.push_back(i);
        }
    }

    struct Hold {
        Hold(BandPool* p, int s, int t, int r)
            : pool(p)
            , slot(s)
            , top(t)
            , rows(r)
            , pixels(p->Pixels(s))
        {
        }
        ~Hold() { pool->Release(slot); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        BandPool* pool;
        int slot;
        int top;
        int rows;
        const uchar* pixels;
    };

    bool HasFree() const
    {
        std::lock_guard lock(m_mutex);
        return !m_free.empty();
    }
    int Take()
    {
        std::lock_guard lock(m_mutex);
        const int slot = m_free.back();
        m_free.pop_back();
        return slot;
    }
    uchar* Pixels(int slot) { return m_buffers[size_t(slot)].data(); }
    void Release(int slot)
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(slot);
    }

private:
    std::vector<std::vector<uchar>> m_buffers;
    std::vector<int> m_free;
    mutable std::mutex m_mutex;
};

// Feeds one band to one piece's encoder; the encoder is made at the piece's
// first band and let go after its last.
bool feedBand(std::unique_ptr<PieceEncoder>& encoder, const std::function<std::unique_ptr<PieceEncoder>(const CutPiece&)>& make,
    const CutPiece& piece, const BandPool::Hold& band, qsizetype stride, int bpp, bool gray, QIODevice& file,
    QString* reason)
{
    const Rect& r = piece.rect;
    if (!encoder) {
        encoder = make(piece);
        if (!encoder->Begin(&file, r.Width(), r.Height(), gray)) {
            *reason = encoder->LastError();
            encoder.reset();
            return false;
        }
    }
    const int y0 = std::max(r.top, band.top);
    const int y1 = std::min(r.bottom, band.top + band.rows);
    const uchar* first = band.pixels + qsizetype(y0 - band.top) * stride + qsizetype(r.left) * bpp;
    bool ok = encoder->WriteRows(first, stride, y1 - y0);
    if (ok && encoder->RowsWritten() == r.Height())
        ok = encoder->Finish();
    if (!ok)
        *reason = encoder->LastError();
    if (!ok || encoder->RowsWritten() == r.Height())
        encoder.reset();
    return ok;
}

} // namespace

BandCutter::BandCutter(int threads)
    : m_threads(threads)
{
    SetBudget(0, 0);
}

void BandCutter::SetBudget(qint64 bytes, int openFiles)
{
    if (bytes <= 0)
        bytes = std::clamp(MemoryBudget::Available() / 4, qint64(64) << 20, qint64(2) << 30);
    if (openFiles <= 0) {
        rlimit files {};
        openFiles = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
            ? int(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - kReservedFiles
            : 1024;
        openFiles = std::max(openFiles, 4 * kFilesPerPiece);
    }
    m_budget = bytes;
    m_openFiles = openFiles;
}

int BandCutter::BandCount() const
{
    // Two bands a thread keep every thread busy; past six, a band's steps
    // across the pieces already give every thread work, and more bands
    // would only cost memory.
    return std::min(2 * ThreadCount() + 2, 6);
}

int BandCutter::ThreadCount() const
{
    return m_threads > 0 ? m_threads : WorkerThread::UsableCores();
}

qint64 BandCutter::PieceCost(const CutPiece& piece) const
{
    const Rect& rect = piece.rect;
    const qint64 gathered = FormatOf(piece).kind == PieceFormat::Kind::Webp ? qint64(rect.Width()) * rect.Height() * 4 : 0;
    return OpenPieceCost(rect.Width()) + gathered;
}

std::unique_ptr<PieceEncoder> BandCutter::PieceEncoderFor(const CutPiece& piece, QImage::Format rows) const
{
    const Rect frame = piece.frame.IsRectEmpty() ? piece.rect : piece.frame;
    const bool framed = !(frame == piece.rect && (piece.size.isEmpty() || piece.size == QSize(piece.rect.Width(), piece.rect.Height())));
    if (!framed)
        return FormatOf(piece).MakeEncoder(m_metadata, rows);
    // The frame works on 8-bit rows: 16-bit ones are rounded before it.
    const bool alpha = rows == QImage::Format_ARGB32 || rows == QImage::Format_RGBA64;
    const bool gray = rows == QImage::Format_Grayscale8 || rows == QImage::Format_Grayscale16;
    const QImage::Format eight = alpha ? QImage::Format_ARGB32 : gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    std::unique_ptr<PieceEncoder> encoder = FramedEncoder::Wrap(
        FormatOf(piece).MakeEncoder(m_metadata, eight), piece.rect, piece.frame, piece.size, piece.background);
    if (eight == rows)
        return encoder;
    return std::make_unique<RowConverter>(std::move(encoder), rows, eight, FormatOf(piece).background);
}

qint64 BandCutter::OpenPieceCost(int width)
{
    // libjpeg's row and colour buffers for one MCU row (16 rows of three
    // components, before and after subsampling), its fixed state, the
    // encoder's output buffer, and the file.
    return qint64(width) * 80 + (48 << 10);
}

std::vector<std::vector<int>> BandCutter::PlanPasses(
    const std::vector<CutPiece>& pieces, qint64 budget, int openFiles) const
{
    std::vector<int> byTop(pieces.size());
    for (size_t i = 0; i < byTop.size(); ++i)
        byTop[i] = int(i);
    std::stable_sort(byTop.begin(), byTop.end(),
        [&](int a, int b) { return pieces[size_t(a)].rect.top < pieces[size_t(b)].rect.top; });

    struct Open {
        int bottom;
        qint64 cost;
        bool operator>(const Open& o) const { return bottom > o.bottom; }
    };
    struct PassLoad {
        std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open; // by bottom
        qint64 cost = 0;
        int files = 0;
    };
    std::vector<std::vector<int>> passes;
    std::vector<PassLoad> loads;
    // A piece joins the first pass whose pieces open at its top leave room
    // for it; loads only grow at a piece's top, so each pass stays within
    // the budget from top to bottom.
    for (int p : byTop) {
        const Rect& r = pieces[size_t(p)].rect;
        const qint64 cost = PieceCost(pieces[size_t(p)]);
        size_t k = 0;
        for (; k < passes.size(); ++k) {
            PassLoad& load = loads[k];
            while (!load.open.empty() && load.open.top().bottom <= r.top) {
                load.cost -= load.open.top().cost;
                load.files -= kFilesPerPiece;
                load.open.pop();
            }
            if (load.cost + cost <= budget && load.files + kFilesPerPiece <= openFiles)
                break;
        }
        if (k == passes.size()) {
            passes.emplace_back();
            loads.emplace_back();
        }
        passes[k].push_back(p);
        loads[k].open.push(Open { r.bottom, cost });
        loads[k].cost += cost;
        loads[k].files += kFilesPerPiece;
    }
    for (std::vector<int>& pass : passes)
        std::stable_sort(pass.begin(), pass.end(),
            [&](int a, int b) { return pieces[size_t(a)].rect.top < pieces[size_t(b)].rect.top; });
    return passes;
}

bool BandCutter::CutJpeg(
    const QString& path, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes)
{
    return CutFile(path, 0, pieces, outcomes);
}

bool BandCutter::CutFile(
    const QString& path, int page, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes)
{
    m_pictureError.clear();
    m_passes = 0;
    outcomes->assign(pieces.size(), PieceOutcome());
    const auto failAll = [&](const QString& why) {
        m_pictureError = why;
        for (PieceOutcome& o : *outcomes)
            if (!o.written && o.error.isEmpty())
                o.error = why;
        return false;
    };

    QString openError;
    std::unique_ptr<RowSource> source = RowSource::Open(path, page, &openError);
    if (!source)
        return failAll(openError);
    const int width = source->Width();
    const int height = source->Height();
    const int bpp = source->BytesPerPixel();
    const qsizetype stride = qsizetype(width) * bpp;
    int bandRows = m_bandRows;
    if (bandRows <= 0) // about 2 MB a band: it stays in the cache between decoding and encoding
        bandRows = std::clamp(int((2 << 20) / std::max<qsizetype>(stride, 1)), 16, 512) / 16 * 16;
    bandRows = std::min(bandRows, height);
    const qint64 bands = qint64(BandCount()) * bandRows * stride + source->WorkingMemory();
    const qint64 wholeImage = qint64(height) * stride;

    const std::vector<std::vector<int>> passes
        = PlanPasses(pieces, std::max<qint64>(0, m_budget - bands), m_openFiles);
    if (passes.size() > 1 && wholeImage <= m_budget) {
        // Decoding once beats decoding again for every pass.
        Picture picture;
        if (!picture.Load(path, page))
            return failAll(picture.LastError());
        CutImage(picture.Image(), pieces, outcomes);
        return true;
    }

    m_passes = int(passes.size());
    bool ok = true;
    for (size_t k = 0; k < passes.size() && ok; ++k) {
        if (k > 0 && !(source = RowSource::Open(path, page, &openError)))
            return failAll(openError);
        ok = RunPass(*source, pieces, passes[k], int(k), int(passes.size()), outcomes);
    }
    if (!ok)
        return failAll(m_pictureError);
    if (!source->Finish()) {
        m_pictureError = source->LastError();
        return false;
    }
    return true;
}

bool BandCutter::RunPass(RowSource& source, const std::vector<CutPiece>& pieces,
    const std::vector<int>& members, int passIndex, int passCount, std::vector<PieceOutcome>* outcomes)
{
    // With four cores or more, half of them decode: every decoding thread
    // entropy-decodes the whole file, the others encode.
    source.SetDecodeThreads(ThreadCount() >= 4 ? ThreadCount() / 2 : 1);
    const int width = source.Width();
    const int height = source.Height();
    const int bpp = source.BytesPerPixel();
    const QImage::Format rowFormat = source.Format();
    const bool gray = rowFormat == QImage::Format_Grayscale8;
    const qsizetype stride = qsizetype(width) * bpp;
    int bandRows = m_bandRows;
    if (bandRows <= 0)
        bandRows = std::clamp(int((2 << 20) / std::max<qsizetype>(stride, 1)), 16, 512) / 16 * 16;
    bandRows = std::min(bandRows, height);

    // Declared before the writer: the writer's end lets go of every band.
    BandPool pool(BandCount(), size_t(stride) * size_t(bandRows));
    std::vector<std::unique_ptr<PieceEncoder>> encoders(members.size());
    const std::function<std::unique_ptr<PieceEncoder>(const CutPiece&)> make
        = [this, rowFormat](const CutPiece& piece) { return PieceEncoderFor(piece, rowFormat); };
    std::vector<int> ids(members.size(), -1);
    PieceWriter writer(ThreadCount() - 1);

    size_t next = 0; // members are in order of their tops
    std::vector<size_t> active; // started, not ended above the next band
    bool decoded = true;
    for (int top = 0; top < height; top += bandRows) {
        writer.HelpUntil([&] { return pool.HasFree() || Cancelled(); });
        if (Cancelled()) {
            m_pictureError = QCoreApplication::translate("BandCutter", "已中断");
            decoded = false;
            break;
        }
        const int rows = std::min(bandRows, height - top);
        const int bottom = top + rows;
        // Rows no piece covers are decoded all the same: the scanline
        // interface has to pass through them.
        const int slot = pool.Take();
        auto band = std::make_shared<BandPool::Hold>(&pool, slot, top, rows);
        int got = 0;
        while (got < rows) {
            const int n = source.ReadRows(pool.Pixels(slot) + qsizetype(got) * stride, stride, rows - got);
            if (n <= 0)
                break;
            got += n;
        }
        if (got < rows) {
            m_pictureError
                = source.LastError().isEmpty() ? QCoreApplication::translate("BandCutter", "图片数据不完整") : source.LastError();
            decoded = false;
            break;
        }
        while (next < members.size() && pieces[size_t(members[next])].rect.top < bottom) {
            ids[next] = writer.Add(pieces[size_t(members[next])].path);
            active.push_back(next++);
        }
        for (size_t m : active) {
            const CutPiece& piece = pieces[size_t(members[m])];
            std::unique_ptr<PieceEncoder>& encoder = encoders[m];
            writer.Post(ids[m], [&piece, &encoder, &make, band, stride, bpp, gray](QIODevice& file, QString* reason) {
                return feedBand(encoder, make, piece, *band, stride, bpp, gray, file, reason);
            });
            if (piece.rect.bottom <= bottom)
                writer.Close(ids[m], piece.replace ? AtomicFile::Publish::Replace : m_publish);
        }
        std::erase_if(active, [&](size_t m) { return pieces[size_t(members[m])].rect.bottom <= bottom; });
        band.reset();
        if (m_progress)
            m_progress(qint64(passIndex) * height + bottom, qint64(passCount) * height);
    }
    if (!decoded) // pieces still open cannot be finished
        for (size_t m : active)
            writer.Drop(ids[m]);
    writer.Drain();

    for (size_t m = 0; m < members.size(); ++m) {
        PieceOutcome& o = (*outcomes)[size_t(members[m])];
        if (ids[m] < 0) {
            o.error = m_pictureError;
            continue;
        }
        const PieceWriter::Outcome r = writer.Result(ids[m]);
        o.written = r.written;
        o.error = r.written ? QString() : (r.reason.isEmpty() ? m_pictureError : r.reason);
    }
    return decoded;
}

void BandCutter::CutImage(
    const QImage& image, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes)
{
    m_pictureError.clear();
    outcomes->assign(pieces.size(), PieceOutcome());
    const QImage::Format rowFormat = image.format();
    const bool gray = rowFormat == QImage::Format_Grayscale8;
    const int bpp = image.depth() / 8;
    const qsizetype stride = image.bytesPerLine();
    const uchar* bits = image.constBits();

    PieceWriter writer(ThreadCount() - 1);
    long long finished = 0;
    writer.SetFinished([&](int, const PieceWriter::Outcome&) {
        if (m_progress)
            m_progress(++finished, (long long)pieces.size());
    });
    // Each piece is one step straight from the picture's rows; a few are
    // open at a time.
    const int open = std::min(2 * ThreadCount() + 2, std::max(1, m_openFiles / kFilesPerPiece));
    std::vector<int> ids(pieces.size(), -1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        writer.HelpUntil([&] { return writer.Pending() < open || Cancelled(); });
        if (Cancelled())
            break;
        const CutPiece& piece = pieces[i];
        ids[i] = writer.Add(piece.path);
        writer.Post(ids[i], [this, &piece, bits, stride, bpp, gray, rowFormat](QIODevice& file, QString* reason) {
            const Rect& r = piece.rect;
            const std::unique_ptr<PieceEncoder> encoder = PieceEncoderFor(piece, rowFormat);
            const bool ok = encoder->Begin(&file, r.Width(), r.Height(), gray)
                && encoder->WriteRows(bits + qsizetype(r.top) * stride + qsizetype(r.left) * bpp, stride, r.Height())
                && encoder->Finish();
            if (!ok)
                *reason = encoder->LastError();
            return ok;
        });
        writer.Close(ids[i], piece.replace ? AtomicFile::Publish::Replace : m_publish);
    }
    if (Cancelled())
        for (int id : ids)
            if (id >= 0)
                writer.Drop(id);
    writer.Drain();
    for (size_t i = 0; i < pieces.size(); ++i) {
        PieceOutcome& o = (*outcomes)[i];
        if (ids[i] < 0) {
            o.error = QCoreApplication::translate("BandCutter", "已中断");
            continue;
        }
        const PieceWriter::Outcome r = writer.Result(ids[i]);
        o.written = r.written;
        o.error = r.reason;
    }
}
