#include "pieces/BandCutter.h"

#include "codec/RowLayout.h"

#include "base/FileBudget.h"
#include "codec/jpeg/JpegRowSource.h"
#include "codec/RowConverter.h"
#include "codec/OpenRowSource.h"
#include "codec/PieceEncoder.h"
#include "base/MemoryBudget.h"
#include "base/WorkerThread.h"
#include "image/Picture.h"
#include "pieces/FramedEncoder.h"
#include "pieces/PieceWriter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <system_error>
#include <thread>

#include <sys/resource.h>

namespace {

// Open files an open piece holds: its unnamed file and its folder.
constexpr int kFilesPerPiece = 2;
// What the parts of a picture cut side by side hold at once, at most, by
// their estimated costs (which run about twice what they take).
constexpr qint64 kPartsMemory = qint64(96) << 20;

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
        // For a source that left its rows' last step to their users: the
        // first step to take the band runs it, the others wait for it.
        mutable std::once_flag finished;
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
    const CutPiece& piece, const BandPool::Hold& band, const RowSource* finisher, qsizetype stride, int bpp, bool gray,
    QIODevice& file, QString* reason)
{
    if (finisher)
        std::call_once(band.finished, [&] { finisher->FinishRows(band.pool->Pixels(band.slot), stride, band.rows); });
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

// What one pass (or one part of a picture cut in parts) ends with.
struct BandCutter::Pass {
    QString pictureError;
    bool outOfMemory = false;
    // Rows handed to pieces: told to the progress after each band by a pass
    // on the calling thread, else counted for the calling thread to tell.
    std::atomic<long long>* rowsFed = nullptr;
    // Set by a part that ran out of memory, so the others stop as well.
    std::atomic<bool>* halt = nullptr;
    bool Halted() const { return halt && halt->load(); }
};

BandCutter::BandCutter(int threads)
    : m_threads(threads)
{
    SetBudget(0, 0);
}

void BandCutter::SetBudget(qint64 bytes, int openFiles)
{
    if (bytes <= 0)
        bytes = std::clamp(MemoryBudget::Available() / 4, qint64(64) << 20, qint64(2) << 30);
    if (openFiles <= 0) // what is really free now, less one for a source reopened for a pass
        openFiles = std::max(kFilesPerPiece, FileBudget::Free() - 1);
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

qint64 BandCutter::OpenPieceCost(int width)
{
    // libjpeg's row and colour buffers for one MCU row (16 rows of three
    // components, before and after subsampling), its fixed state, the
    // encoder's output buffer, and the file.
    return qint64(width) * 80 + (48 << 10);
}

std::vector<std::vector<int>> BandCutter::PlanPasses(
    const std::vector<CutPiece>& pieces, qint64 budget, int openFiles, int bandRows) const
{
    // A piece is open from the band holding its top to the band holding its
    // bottom row: what a pass holds at once is counted band by band.
    const auto bandTop = [&](int y) { return y / bandRows * bandRows; };
    const auto bandEnd = [&](int y) { return (y + bandRows - 1) / bandRows * bandRows; };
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
            while (!load.open.empty() && load.open.top().bottom <= bandTop(r.top)) {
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
        loads[k].open.push(Open { bandEnd(r.bottom), cost });
        loads[k].cost += cost;
        loads[k].files += kFilesPerPiece;
    }
    for (std::vector<int>& pass : passes)
        std::stable_sort(pass.begin(), pass.end(),
            [&](int a, int b) { return pieces[size_t(a)].rect.top < pieces[size_t(b)].rect.top; });
    return passes;
}

bool BandCutter::CutJpeg(
    const QString& path, const std::vector<CutPiece>& pieces, std::vector<PieceResult>* outcomes)
{
    return CutFile(path, 0, pieces, outcomes);
}

bool BandCutter::CutFile(
    const QString& path, int page, const std::vector<CutPiece>& pieces, std::vector<PieceResult>* outcomes)
{
    const OpenSource open = [path, page](QString* error) { return OpenRowSource(path, page, error); };
    QString why;
    const std::unique_ptr<RowSource> source = open(&why);
    if (!source) {
        m_pictureError = why;
        m_passes = 0;
        outcomes->assign(pieces.size(), PieceResult::Failure(m_pictureError));
        return false;
    }
    return Cut(*source, open, pieces, outcomes);
}

std::unique_ptr<PieceEncoder> BandCutter::PieceEncoderFor(const CutPiece& piece, QImage::Format rows) const
{
    return EncoderFor(piece, FormatOf(piece), m_metadata, rows);
}

std::unique_ptr<PieceEncoder> BandCutter::EncoderFor(const CutPiece& piece, const PieceFormat& format,
    const std::shared_ptr<const PictureMetadata>& metadata, QImage::Format rows)
{
    const Rect frame = piece.frame.IsRectEmpty() ? piece.rect : piece.frame;
    const bool framed = !(frame == piece.rect && (piece.size.isEmpty() || piece.size == QSize(piece.rect.Width(), piece.rect.Height())));
    if (!framed)
        return format.MakeEncoder(metadata, rows);
    const bool alpha = rows == QImage::Format_ARGB32 || rows == QImage::Format_RGBA64;
    const bool gray = rows == QImage::Format_Grayscale8 || rows == QImage::Format_Grayscale16;
    // Padding past the picture is transparent where the file keeps alpha
    // and the picture has it (or a transparent background was asked for);
    // elsewhere it is the background colour.
    const QRgb background = piece.background;
    const bool clear = format.kind != PieceFormat::Kind::Jpeg && (alpha || qAlpha(background) == 0);
    const QRgb fill = clear ? qRgba(qRed(background), qGreen(background), qBlue(background), 0) : (background | 0xff000000);
    // 16-bit rows are framed and averaged at their depth, rounded (for an
    // 8-bit format) once after; a clear frame around opaque ones goes the
    // 8-bit way, which adds the alpha.
    if (RowLayout::IsDeep(rows) && (alpha || !clear)) {
        std::unique_ptr<PieceEncoder> encoder = FramedEncoder::Wrap(
            format.MakeEncoder(metadata, rows), piece.rect, piece.frame, piece.size, fill);
        encoder->SetRows(rows);
        return encoder;
    }
    // The frame works on 8-bit rows otherwise: 16-bit ones are rounded before it.
    const QImage::Format eight = alpha || clear ? QImage::Format_ARGB32 : gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    std::unique_ptr<PieceEncoder> encoder = FramedEncoder::Wrap(
        format.MakeEncoder(metadata, eight), piece.rect, piece.frame, piece.size, fill);
    if (eight == rows)
        return encoder;
    return std::make_unique<RowConverter>(std::move(encoder), rows, eight, format.background);
}

int BandCutter::BandRows(qsizetype stride, int height) const
{
    int bandRows = m_bandRows;
    if (bandRows <= 0) // about 2 MB a band: it stays in the cache between decoding and encoding
        bandRows = std::clamp(int((2 << 20) / std::max<qsizetype>(stride, 1)), 16, 512) / 16 * 16;
    return std::max(1, std::min(bandRows, height));
}

bool BandCutter::Cut(RowSource& source, const OpenSource& open, const std::vector<CutPiece>& pieces,
    std::vector<PieceResult>* outcomes)
{
    m_pictureError.clear();
    m_outOfMemory = false;
    m_passes = 0;
    m_parts = 1;
    m_rowsFed = 0;
    m_rowsTotal = 0;
    for (const CutPiece& piece : pieces)
        m_rowsTotal += piece.rect.Height();
    outcomes->assign(pieces.size(), PieceResult());
    const auto failAll = [&](const QString& why) {
        m_pictureError = why;
        for (PieceResult& o : *outcomes)
            if (!o.IsWritten() && o.error.isEmpty())
                o = PieceResult::Failure(why);
        return false;
    };
    const int width = source.Width();
    const int height = source.Height();
    const int bpp = source.BytesPerPixel();
    const qsizetype stride = qsizetype(width) * bpp;
    const int bandRows = BandRows(stride, height);
    const qint64 bands = qint64(BandCount()) * bandRows * stride + source.WorkingMemory();
    const qint64 wholeImage = qint64(height) * stride;

    const std::vector<std::vector<int>> passes
        = PlanPasses(pieces, std::max<qint64>(0, m_budget - bands), m_openFiles, bandRows);
    if (passes.size() > 1 && wholeImage <= m_budget) {
        // Decoding once beats decoding again for every pass.
        QImage picture;
        QString why;
        if (!ReadWhole(source, &picture, &why))
            return failAll(why);
        CutImage(picture, pieces, outcomes);
        return true;
    }

    if (passes.size() == 1) {
        bool decoded = true;
        if (CutInParts(source, pieces, passes[0], outcomes, &decoded)) {
            m_passes = 1;
            return decoded;
        }
    }

    m_passes = int(passes.size());
    bool ok = true;
    std::unique_ptr<RowSource> reopened;
    RowSource* current = &source;
    for (size_t k = 0; k < passes.size() && ok; ++k) {
        if (k > 0) {
            QString why;
            reopened = open(&why);
            if (!reopened)
                return failAll(why);
            current = reopened.get();
        }
        Pass pass;
        ok = RunPass(*current, pieces, passes[k], 0, height, ThreadCount() - 1, BandCount(), pass, outcomes);
        m_outOfMemory = m_outOfMemory || pass.outOfMemory;
        if (!ok)
            m_pictureError = pass.pictureError;
    }
    if (!ok)
        return failAll(m_pictureError);
    if (!current->Finish()) {
        m_pictureError = current->LastError();
        return false;
    }
    return true;
}

bool BandCutter::ReadWhole(RowSource& source, QImage* picture, QString* error)
{
    *picture = QImage(source.Width(), source.Height(), source.Format());
    if (picture->isNull()) {
        *error = PieceWriter::NoMemoryReason();
        return false;
    }
    uchar* bits = picture->bits();
    const qsizetype stride = picture->bytesPerLine();
    while (source.NextRow() < picture->height()) {
        const int row = source.NextRow();
        const int n = source.ReadRows(bits + row * stride, stride, std::min(64, picture->height() - row));
        if (n <= 0) {
            *error = source.LastError().isEmpty() ? QCoreApplication::translate("BandCutter", "图片数据不完整") : source.LastError();
            return false;
        }
    }
    return true;
}

int BandCutter::PassDecodeThreads(int writerThreads)
{
    // With four threads or more, half of them decode: every decoding thread
    // entropy-decodes the whole file, the others encode.
    const int threads = writerThreads + 1;
    return threads >= 4 ? threads / 2 : 1;
}

bool BandCutter::RunPass(RowSource& decoder, const std::vector<CutPiece>& pieces, const std::vector<int>& members,
    int firstRow, int endRow, int writerThreads, int bandCount, Pass& pass, std::vector<PieceResult>* outcomes)
{
    // A source decoding in bursts gets every thread, since the encoders
    // wait for its bursts.
    if (writerThreads > 0)
        decoder.SetDecodeThreads(decoder.DecodesInBursts() ? writerThreads + 1 : PassDecodeThreads(writerThreads));
    const RowSource* finisher = decoder.DeferRowFinish() ? &decoder : nullptr;
    const int width = decoder.Width();
    const int height = decoder.Height();
    const int bpp = decoder.BytesPerPixel();
    const QImage::Format rowFormat = decoder.Format();
    const bool gray = rowFormat == QImage::Format_Grayscale8;
    const qsizetype stride = qsizetype(width) * bpp;
    const int bandRows = BandRows(stride, height);
    // Pieces the writer may hold open at once: finished ones wait their
    // turn to be put in place, and each holds its files until then.
    const int openPieces = std::max(1, m_openFiles / kFilesPerPiece / std::max(1, m_threadsInParts));

    // Declared before the writer: the writer's end lets go of every band.
    BandPool pool(bandCount, size_t(stride) * size_t(bandRows));
    std::vector<std::unique_ptr<PieceEncoder>> encoders(members.size());
    const std::function<std::unique_ptr<PieceEncoder>(const CutPiece&)> make
        = [this, rowFormat](const CutPiece& piece) { return PieceEncoderFor(piece, rowFormat); };
    std::vector<int> ids(members.size(), -1);
    PieceWriter writer(writerThreads);

    size_t next = 0; // members are in order of their tops
    long long rowsFed = 0;
    std::vector<size_t> active; // started, not ended above the next band
    bool decoded = true;
    const auto stop = [&] { return Cancelled() || writer.OutOfMemory() || pass.Halted(); };
    for (int top = firstRow; top < endRow; top += bandRows) {
        writer.HelpUntil([&] { return pool.HasFree() || stop(); });
        if (stop()) {
            pass.outOfMemory = writer.OutOfMemory() || pass.Halted();
            pass.pictureError = pass.outOfMemory ? PieceWriter::NoMemoryReason() : QCoreApplication::translate("BandCutter", "已中断");
            decoded = false;
            break;
        }
        const int rows = std::min(bandRows, endRow - top);
        const int bottom = top + rows;
        // Rows no piece covers are decoded all the same: the scanline
        // interface has to pass through them.
        const int slot = pool.Take();
        auto band = std::make_shared<BandPool::Hold>(&pool, slot, top, rows);
        int got = 0;
        while (got < rows) {
            const int n = decoder.ReadRows(pool.Pixels(slot) + qsizetype(got) * stride, stride, rows - got);
            if (n <= 0)
                break;
            got += n;
        }
        if (got < rows) {
            pass.pictureError
                = decoder.LastError().isEmpty() ? QCoreApplication::translate("BandCutter", "图片数据不完整") : decoder.LastError();
            decoded = false;
            break;
        }
        size_t opening = next;
        while (opening < members.size() && pieces[size_t(members[opening])].rect.top < bottom)
            ++opening;
        if (opening > next) // room for the new pieces' files first
            writer.HelpUntil([&] { return writer.Pending() + int(opening - next) <= openPieces || stop(); });
        while (next < opening) {
            ids[next] = writer.Add(pieces[size_t(members[next])].path);
            active.push_back(next++);
        }
        for (size_t m : active) {
            const CutPiece& piece = pieces[size_t(members[m])];
            rowsFed += std::min(piece.rect.bottom, bottom) - std::max(piece.rect.top, top);
            std::unique_ptr<PieceEncoder>& encoder = encoders[m];
            writer.Post(ids[m], [&piece, &encoder, &make, band, finisher, stride, bpp, gray](QIODevice& file, QString* reason) {
                return feedBand(encoder, make, piece, *band, finisher, stride, bpp, gray, file, reason);
            });
            if (piece.rect.bottom <= bottom)
                writer.Close(ids[m], piece.replace ? AtomicFile::Publish::Replace : m_publish);
        }
        std::erase_if(active, [&](size_t m) { return pieces[size_t(members[m])].rect.bottom <= bottom; });
        band.reset();
        if (pass.rowsFed)
            pass.rowsFed->fetch_add(rowsFed);
        else if (m_progress)
            m_progress(m_rowsFed + rowsFed, m_rowsTotal);
        if (pass.rowsFed)
            rowsFed = 0;
    }
    if (!pass.rowsFed)
        m_rowsFed += rowsFed;
    if (!decoded) // pieces still open cannot be finished
        for (size_t m : active)
            writer.Drop(ids[m]);
    writer.Drain();

    pass.outOfMemory = pass.outOfMemory || writer.OutOfMemory();
    if (pass.outOfMemory && pass.halt)
        pass.halt->store(true);
    for (size_t m = 0; m < members.size(); ++m) {
        PieceResult& o = (*outcomes)[size_t(members[m])];
        if (ids[m] < 0) {
            o = PieceResult::Failure(pass.pictureError);
            continue;
        }
        const PieceResult r = writer.Result(ids[m]);
        o = r.IsWritten() ? r : PieceResult::Failure(r.error.isEmpty() ? pass.pictureError : r.error);
    }
    return decoded;
}

qint64 BandCutter::PeakOpenCost(const std::vector<CutPiece>& pieces, const std::vector<int>& members, int bandRows) const
{
    // A piece is open from the band holding its top to the band holding
    // its bottom row.
    std::vector<std::pair<int, qint64>> changes;
    changes.reserve(members.size() * 2);
    for (int m : members) {
        const CutPiece& piece = pieces[size_t(m)];
        const qint64 cost = PieceCost(piece);
        changes.emplace_back(piece.rect.top / bandRows, cost);
        changes.emplace_back((piece.rect.bottom + bandRows - 1) / bandRows, -cost);
    }
    std::sort(changes.begin(), changes.end()); // closings first where a band holds both
    qint64 open = 0;
    qint64 peak = 0;
    for (const auto& [band, cost] : changes) {
        open += cost;
        peak = std::max(peak, open);
    }
    return peak;
}

std::vector<BandCutter::Part> BandCutter::PlanParts(const std::vector<CutPiece>& pieces,
    const std::vector<int>& members, int height, int threads, double skipCost) const
{
    // A part takes the pieces whose tops lie in its rows, and decodes from
    // the first of those tops to the lowest bottom of its pieces (the last
    // part to the picture's end, so damage there is still found, and the
    // first from the top). Its cost, in rows decoded: skipCost for every
    // row above it, one for every row it decodes, and kEncodeCost for
    // every full-width row of pieces it encodes. Encoding a row at quality
    // 90 costs about as much as decoding it in a photo, twice as much in a
    // smooth picture whose file is small (a gigapixel's tiles: the part at
    // the top took 1.3-1.5 s against 1.0-1.2 s for the others at one).
    constexpr double kEncodeCost = 1.5;
    struct Group {
        int top;
        int bottom; // lowest bottom of its pieces
        double encode;
        size_t end; // members [previous group's end, end)
    };
    std::vector<Group> groups;
    double pictureWidth = 1;
    for (int m : members)
        pictureWidth = std::max(pictureWidth, double(pieces[size_t(m)].rect.right));
    int lastTop = -1;
    for (size_t i = 0; i < members.size(); ++i) {
        const Rect& r = pieces[size_t(members[i])].rect;
        if (groups.empty() || r.top > lastTop)
            groups.push_back(Group { groups.empty() ? 0 : r.top, r.bottom, 0, i });
        lastTop = r.top;
        Group& g = groups.back();
        g.bottom = std::max(g.bottom, r.bottom);
        g.encode += kEncodeCost * double(r.Width()) * r.Height() / pictureWidth;
        g.end = i + 1;
    }
    // Groups [first, last) as one part: its cost, and its last row.
    const auto partCost = [&](size_t first, size_t last, int* bottom) {
        int low = last < groups.size() ? groups[last].top : height;
        double encode = 0;
        for (size_t g = first; g < last; ++g) {
            low = std::max(low, groups[g].bottom);
            encode += groups[g].encode;
        }
        *bottom = std::min(low, height);
        return skipCost * groups[first].top + (*bottom - groups[first].top) + encode;
    };
    // Greedy: every part grows while it stays within limit (its cost only
    // grows with every group it takes).
    const auto cut = [&](double limit) {
        std::vector<size_t> starts;
        for (size_t g = 0; g < groups.size();) {
            starts.push_back(g);
            int low = 0;
            double encode = 0;
            size_t last = g;
            while (last < groups.size()) {
                const int taken = std::max(low, groups[last].bottom);
                const int next = last + 1 < groups.size() ? groups[last + 1].top : height;
                const double cost
                    = skipCost * groups[g].top + (std::min(std::max(taken, next), height) - groups[g].top) + encode + groups[last].encode;
                if (last > g && cost > limit)
                    break;
                low = taken;
                encode += groups[last].encode;
                ++last;
            }
            g = last;
        }
        return starts;
    };
    // The least limit for which the greedy cut needs at most count parts.
    int bottom = 0;
    const double whole = partCost(0, groups.size(), &bottom);
    const auto evenCut = [&](size_t count) {
        double lo = 0;
        double hi = whole;
        for (int i = 0; i < 40 && hi - lo > 1; ++i) {
            const double mid = (lo + hi) / 2;
            (cut(mid).size() <= count ? hi : lo) = mid;
        }
        return cut(hi);
    };
    // What a cut takes on threads that each take the next part when free,
    // the costliest first; every part also starts a decompressor and
    // decodes about a row of MCUs above and below its own rows.
    const auto makespan = [&](const std::vector<size_t>& starts) {
        std::vector<double> costs;
        for (size_t k = 0; k < starts.size(); ++k)
            costs.push_back(16 + partCost(starts[k], k + 1 < starts.size() ? starts[k + 1] : groups.size(), &bottom));
        std::sort(costs.begin(), costs.end(), std::greater<double>());
        std::vector<double> load(size_t(threads), 0);
        for (double cost : costs)
            *std::min_element(load.begin(), load.end()) += cost;
        return *std::max_element(load.begin(), load.end());
    };
    std::vector<size_t> starts;
    if (skipCost == 0) {
        // Parts that start afresh cost only the rows their pieces share
        // with the next part, decoded again: a few a thread, taken by
        // whichever thread is free, even out what the threads get, unless
        // the rows shared cost more than that gains.
        // Of cuts about as quick, the one with the most parts: a thread
        // the system holds back then leaves less undone.
        std::vector<std::vector<size_t>> cuts;
        std::vector<double> spans;
        for (int perThread : { 1, 2, 4, 8 }) {
            cuts.push_back(evenCut(size_t(perThread * threads)));
            spans.push_back(makespan(cuts.back()));
        }
        const double quickest = *std::min_element(spans.begin(), spans.end());
        for (size_t c = 0; c < cuts.size(); ++c)
            if (spans[c] <= 1.05 * quickest && cuts[c].size() > starts.size())
                starts = cuts[c];
    } else {
        // Parts that pass over the rows above them: one a thread, shorter
        // further down, all about as costly as the pieces' tops allow.
        starts = evenCut(size_t(threads));
    }
    std::vector<Part> parts;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t last = k + 1 < starts.size() ? starts[k + 1] : groups.size();
        Part part;
        part.top = groups[starts[k]].top;
        part.cost = partCost(starts[k], last, &part.bottom);
        const size_t from = starts[k] == 0 ? 0 : groups[starts[k] - 1].end;
        part.members.assign(
            members.begin() + std::ptrdiff_t(from), members.begin() + std::ptrdiff_t(groups[last - 1].end));
        parts.push_back(std::move(part));
    }
    return parts;
}

bool BandCutter::CutInParts(RowSource& source, const std::vector<CutPiece>& pieces, const std::vector<int>& members,
    std::vector<PieceResult>* outcomes, bool* decoded)
{
    // More parts at once than cores only pass over more rows and hold more
    // pieces open.
    int threads = std::min(ThreadCount(), WorkerThread::UsableCores());
    if (threads < 2 || members.empty())
        return false;
    const double skipCost = source.PartSkipCost();
    if (skipCost < 0)
        return false;
    // Every part at work holds its band, its decompressor's rows (about two
    // rows of MCUs) and its open pieces: together no more than
    // kPartsMemory, so a machine with more cores does not make the cut
    // bigger (a gigapixel's tiles: six parts at once).
    const qsizetype stride = qsizetype(source.Width()) * source.BytesPerPixel();
    const int bandRows = BandRows(stride, source.Height());
    const qint64 perPart = qint64(bandRows + 32) * stride + PeakOpenCost(pieces, members, bandRows);
    threads = int(std::clamp<qint64>(kPartsMemory / std::max<qint64>(1, perPart), 2, threads));
    // Parts that start afresh: as many as even out the threads without
    // decoding too many rows twice; parts that pass over the rows above
    // them: one a thread, shorter further down.
    std::vector<Part> parts = PlanParts(pieces, members, source.Height(), threads, skipCost);
    if (parts.size() < 2)
        return false;
    // Whether the parts beat one reader from the top with decoding and
    // encoding threads, by the rows each decodes and encodes.
    const double height = source.Height();
    double oneThread = height; // every row decoded, every piece encoded
    double sum = 0;
    double longest = 0;
    long long decodedRows = 0;
    for (const Part& part : parts) {
        oneThread += part.cost - skipCost * part.top - (part.bottom - part.top);
        sum += part.cost;
        longest = std::max(longest, part.cost);
        decodedRows += part.bottom - part.top;
    }
    const double makespan = std::max(longest, sum / threads);
    if (skipCost == 0) {
        // Parts that start afresh lose only the rows their pieces share
        // with the next part, decoded again. One reader gets about 2.5
        // times one thread's speed at best, on many cores (measured 1.7 to
        // 2.4 on six), at most as many times as it has threads.
        if (oneThread / makespan < 0.9 * std::min(2.5, double(threads)))
            return false;
    } else {
        // Parts that pass over the rows above them as well: past a quarter
        // more rows decoded, one reader does as well with less work; and on
        // two cores one reader decoding while the other thread encodes
        // beats two parts, the lower one passing over half the file first
        // (a gigapixel's tiles: 1.92 s against 2.05 s).
        if (decodedRows > source.Height() + source.Height() / 4 || threads < 3)
            return false;
    }
    // The costliest first, so no long one is left to the end.
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.cost > b.cost; });
    const int running = std::min(threads, int(parts.size()));
    // Every running part holds its band and its open pieces at once: each
    // must fit its share of the budget in one pass.
    const qint64 share = m_budget / running - qint64(bandRows) * stride;
    for (const Part& part : parts) {
        std::vector<CutPiece> own;
        own.reserve(part.members.size());
        for (int m : part.members)
            own.push_back(pieces[size_t(m)]);
        if (share <= 0 || PlanPasses(own, share, m_openFiles / running, bandRows).size() > 1)
            return false;
    }

    std::atomic<long long> rowsFed { 0 };
    std::atomic<bool> halt { false };
    std::vector<Pass> results(parts.size());
    std::vector<char> ok(parts.size(), 0);
    std::atomic<size_t> nextPart { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    int working = 0;
    // One thread's share: the next part not yet taken, until none is left.
    const auto work = [&] {
        for (size_t k = nextPart++; k < parts.size(); k = nextPart++) {
            const Part& part = parts[k];
            Pass& pass = results[k];
            pass.rowsFed = &rowsFed;
            pass.halt = &halt;
            try {
                QString why;
                const std::unique_ptr<RowSource> rows = source.OpenPart(part.top, &why);
                if (!rows) {
                    pass.pictureError = why;
                    continue;
                }
                ok[k] = RunPass(*rows, pieces, part.members, part.top, part.bottom, 0, 1, pass, outcomes);
                if (ok[k] && part.bottom == rows->Height() && !rows->Finish()) {
                    ok[k] = 0;
                    pass.pictureError = rows->LastError();
                }
            } catch (const std::bad_alloc&) {
                pass.outOfMemory = true;
                pass.pictureError = PieceWriter::NoMemoryReason();
                halt.store(true);
            }
        }
        std::lock_guard lock(mutex);
        --working;
        changed.notify_all();
    };
    m_threadsInParts = running;
    m_parts = int(parts.size());
    std::vector<std::thread> threadsRunning;
    for (int t = 0; t < running; ++t) {
        try {
            std::lock_guard lock(mutex);
            threadsRunning.emplace_back(work);
            ++working;
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threadsRunning.empty()) {
        ++working;
        work();
    }
    // Progress is told here, on the calling thread, as the parts go on,
    // and once more at the end.
    {
        std::unique_lock lock(mutex);
        long long told = -1;
        const auto tell = [&] {
            const long long done = rowsFed.load();
            if (m_progress && done != told) {
                lock.unlock();
                m_progress(m_rowsFed + (told = done), m_rowsTotal);
                lock.lock();
            }
        };
        while (working > 0) {
            changed.wait_for(lock, std::chrono::milliseconds(50));
            tell();
        }
        tell();
    }
    for (std::thread& t : threadsRunning)
        t.join();
    m_threadsInParts = 1;
    m_rowsFed += rowsFed.load();

    // The picture's error is the one of the topmost part that failed.
    *decoded = true;
    int failedTop = INT_MAX;
    for (size_t k = 0; k < parts.size(); ++k) {
        m_outOfMemory = m_outOfMemory || results[k].outOfMemory;
        if (!ok[k] && parts[k].top < failedTop) {
            *decoded = false;
            failedTop = parts[k].top;
            m_pictureError = results[k].pictureError;
        }
    }
    if (!*decoded) {
        if (m_pictureError.isEmpty())
            m_pictureError = QCoreApplication::translate("BandCutter", "图片数据不完整");
        for (PieceResult& o : *outcomes)
            if (!o.IsWritten() && o.error.isEmpty())
                o = PieceResult::Failure(m_pictureError);
    }
    return true;
}

void BandCutter::CutImage(
    const QImage& image, const std::vector<CutPiece>& pieces, std::vector<PieceResult>* outcomes)
{
    m_pictureError.clear();
    m_outOfMemory = false;
    outcomes->assign(pieces.size(), PieceResult());
    const QImage::Format rowFormat = image.format();
    const bool gray = rowFormat == QImage::Format_Grayscale8;
    const int bpp = image.depth() / 8;
    const qsizetype stride = image.bytesPerLine();
    const uchar* bits = image.constBits();

    PieceWriter writer(ThreadCount() - 1);
    long long total = 0;
    for (const CutPiece& piece : pieces)
        total += piece.rect.Height();
    std::atomic<long long> rowsWritten { 0 };
    writer.SetFinished([&](int piece, const PieceResult&) { rowsWritten += pieces[size_t(piece)].rect.Height(); });
    long long told = -1;
    const auto tell = [&] {
        const long long done = rowsWritten.load();
        if (m_progress && done != told)
            m_progress(told = done, total);
    };
    // Each piece is one step straight from the picture's rows; a few are
    // open at a time.
    const int open = std::min(2 * ThreadCount() + 2, std::max(1, m_openFiles / kFilesPerPiece));
    std::vector<int> ids(pieces.size(), -1);
    const auto stop = [&] { return Cancelled() || writer.OutOfMemory(); };
    for (size_t i = 0; i < pieces.size(); ++i) {
        writer.HelpUntil([&] {
            tell();
            return writer.Pending() < open || stop();
        });
        if (stop())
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
    if (stop())
        for (int id : ids)
            if (id >= 0)
                writer.Drop(id);
    writer.Drain();
    tell();
    m_outOfMemory = writer.OutOfMemory();
    const QString unwritten
        = m_outOfMemory ? PieceWriter::NoMemoryReason() : QCoreApplication::translate("BandCutter", "已中断");
    for (size_t i = 0; i < pieces.size(); ++i)
        (*outcomes)[i] = ids[i] < 0 ? PieceResult::Failure(unwritten) : writer.Result(ids[i]);
}
