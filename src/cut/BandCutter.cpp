#include "cut/BandCutter.h"

#include "cut/PieceWriter.h"
#include "image/JpegDecoder.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Band {
    std::vector<uchar> pixels;
    int top = 0;
    int rows = 0;
    int refs = 0; // pieces that still have to take this band
};

struct PieceState {
    const CutPiece* piece = nullptr;
    PieceOutcome* outcome = nullptr;
    std::unique_ptr<PieceWriter> writer;
    std::deque<int> pending; // band slots not yet taken, in row order
    bool done = false; // written or failed
};

// Puts finished pieces in place on a thread of its own: flushing a file to
// disk and renaming it is waiting, not work, and must not hold up the
// threads that decode and encode.
class Committer {
public:
    Committer()
        : m_thread([this] { Run(); })
    {
    }
    ~Committer() { Close(); }

    void Add(std::unique_ptr<PieceWriter> writer, PieceOutcome* outcome)
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(std::move(writer), outcome);
        m_changed.notify_one();
    }
    // Returns when every piece handed over is in place (or failed).
    void Close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_changed.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto [writer, outcome] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (writer->Commit())
                outcome->written = true;
            else
                outcome->error = writer->LastError();
            writer.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::unique_ptr<PieceWriter>, PieceOutcome*>> m_queue;
    bool m_closed = false;
    std::thread m_thread;
};

// The shared state of one CutJpeg run. Everything but the pixels of the
// bands and the writers is guarded by m_mutex; a band's pixels are written
// only while it is free and read only while it has references, and a
// piece's writer is touched only by the one thread holding that piece.
class Pipeline {
public:
    Pipeline(std::vector<PieceState>& states, Committer& committer, int bandCount, int bandRows,
        qsizetype stride, int bpp, bool gray)
        : m_states(states)
        , m_committer(committer)
        , m_bands(size_t(bandCount))
        , m_stride(stride)
        , m_bpp(bpp)
        , m_gray(gray)
    {
        for (int i = 0; i < bandCount; ++i) {
            m_bands[size_t(i)].pixels.resize(size_t(stride) * size_t(bandRows));
            m_free.push_back(i);
        }
    }

    // A free band buffer; while none is free the decoding thread encodes.
    int Acquire()
    {
        std::unique_lock lock(m_mutex);
        while (m_free.empty())
            if (!RunOneJob(lock))
                m_changed.wait(lock);
        const int slot = m_free.back();
        m_free.pop_back();
        return slot;
    }

    Band& At(int slot) { return m_bands[size_t(slot)]; }

    // Hands a decoded band to the pieces (indices into the states) crossing it.
    void Publish(int slot, const std::vector<int>& pieces)
    {
        std::lock_guard lock(m_mutex);
        Band& band = m_bands[size_t(slot)];
        band.refs = 0;
        for (int p : pieces) {
            PieceState& s = m_states[size_t(p)];
            if (s.done)
                continue;
            ++band.refs;
            s.pending.push_back(slot);
            if (s.pending.size() == 1 && !IsBusy(p))
                m_ready.push_back(p);
        }
        if (band.refs == 0)
            m_free.push_back(slot);
        m_changed.notify_all();
    }

    void Release(int slot)
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(slot);
        m_changed.notify_all();
    }

    bool IsDone(int p)
    {
        std::lock_guard lock(m_mutex);
        return m_states[size_t(p)].done;
    }

    void EndOfBands()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    // Encodes until every band handed out has been taken by its pieces.
    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (RunOneJob(lock))
                continue;
            if (m_ended && m_busy.empty())
                break;
            m_changed.wait(lock);
        }
        m_changed.notify_all();
    }

private:
    bool IsBusy(int p) const { return std::find(m_busy.begin(), m_busy.end(), p) != m_busy.end(); }

    // Feeds one band to one piece; the lock is held on entry and on return.
    bool RunOneJob(std::unique_lock<std::mutex>& lock)
    {
        if (m_ready.empty())
            return false;
        const int p = m_ready.front();
        m_ready.pop_front();
        PieceState& s = m_states[size_t(p)];
        const int slot = s.pending.front();
        m_busy.push_back(p);
        lock.unlock();

        const bool finished = Feed(s, m_bands[size_t(slot)]);

        lock.lock();
        m_busy.erase(std::find(m_busy.begin(), m_busy.end(), p));
        s.pending.pop_front();
        Unref(slot);
        if (finished) {
            s.done = true;
            for (int other : s.pending)
                Unref(other);
            s.pending.clear();
        } else if (!s.pending.empty()) {
            m_ready.push_back(p);
        }
        m_changed.notify_all();
        return true;
    }

    void Unref(int slot)
    {
        if (--m_bands[size_t(slot)].refs == 0)
            m_free.push_back(slot);
    }

    // Returns true when the piece is finished, written or failed.
    bool Feed(PieceState& s, const Band& band)
    {
        const Rect& r = s.piece->rect;
        if (!s.writer) {
            s.writer = std::make_unique<PieceWriter>();
            if (!s.writer->Begin(s.piece->path, r.Width(), r.Height(), m_gray))
                return Fail(s);
        }
        const int y0 = std::max(r.top, band.top);
        const int y1 = std::min(r.bottom, band.top + band.rows);
        const uchar* first
            = band.pixels.data() + qsizetype(y0 - band.top) * m_stride + qsizetype(r.left) * m_bpp;
        if (!s.writer->WriteRows(first, m_stride, y1 - y0))
            return Fail(s);
        if (s.writer->RowsWritten() < r.Height())
            return false;
        if (!s.writer->EndStream())
            return Fail(s);
        m_committer.Add(std::move(s.writer), s.outcome);
        return true;
    }

    static bool Fail(PieceState& s)
    {
        s.outcome->error = s.writer->LastError();
        s.writer.reset();
        return true;
    }

    std::vector<PieceState>& m_states;
    Committer& m_committer;
    std::vector<Band> m_bands;
    const qsizetype m_stride;
    const int m_bpp;
    const bool m_gray;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_free;
    std::deque<int> m_ready; // pieces with bands waiting and no thread on them
    std::vector<int> m_busy; // pieces a thread is feeding now
    bool m_ended = false;
};

} // namespace

BandCutter::BandCutter(int threads)
    : m_threads(threads)
{
}

int BandCutter::ThreadCount() const
{
    return m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount());
}

bool BandCutter::CutJpeg(
    JpegDecoder& decoder, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes)
{
    m_pictureError.clear();
    outcomes->assign(pieces.size(), PieceOutcome());
    if (!decoder.Start()) {
        m_pictureError = decoder.LastError();
        for (PieceOutcome& o : *outcomes)
            o.error = m_pictureError;
        return false;
    }

    const int width = decoder.Width();
    const int height = decoder.Height();
    const int bpp = decoder.OutputBytesPerPixel();
    const qsizetype stride = qsizetype(width) * bpp;
    int bandRows = m_bandRows;
    if (bandRows <= 0) {
        // About 2 MB a band: it stays in the cache between decoding and encoding.
        bandRows = std::clamp(int((2 << 20) / std::max<qsizetype>(stride, 1)), 16, 512) / 16 * 16;
    }
    bandRows = std::min(bandRows, height);
    const int threads = ThreadCount();

    std::vector<PieceState> states(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        states[i].piece = &pieces[i];
        states[i].outcome = &(*outcomes)[i];
    }
    // Pieces by their top row: each opens when the bands reach it.
    std::vector<int> byTop(pieces.size());
    for (size_t i = 0; i < byTop.size(); ++i)
        byTop[i] = int(i);
    std::stable_sort(byTop.begin(), byTop.end(),
        [&](int a, int b) { return pieces[size_t(a)].rect.top < pieces[size_t(b)].rect.top; });

    Committer committer;
    Pipeline pipeline(states, committer, 2 * threads + 2, bandRows, stride, bpp, decoder.IsGray());
    std::vector<std::thread> workers;
    for (int i = 1; i < threads && i <= int(pieces.size()); ++i)
        workers.emplace_back([&pipeline] { pipeline.Work(); });

    size_t nextByTop = 0;
    std::vector<int> active; // pieces that have started and not ended above the next band
    std::vector<int> crossing;
    bool decoded = true;
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        const int bottom = top + rows;
        // Rows no piece covers are decoded all the same: the scanline
        // interface has to pass through them.
        const int slot = pipeline.Acquire();
        Band& band = pipeline.At(slot);
        band.top = top;
        band.rows = rows;
        int got = 0;
        while (got < rows) {
            const int n = decoder.ReadRows(band.pixels.data() + qsizetype(got) * stride, stride, rows - got);
            if (n <= 0)
                break;
            got += n;
        }
        if (got < rows) {
            m_pictureError
                = decoder.LastError().isEmpty() ? QStringLiteral("图片数据不完整") : decoder.LastError();
            pipeline.Release(slot);
            decoded = false;
            break;
        }
        while (nextByTop < byTop.size() && pieces[size_t(byTop[nextByTop])].rect.top < bottom)
            active.push_back(byTop[nextByTop++]);
        crossing.clear();
        for (int p : active)
            crossing.push_back(p);
        std::erase_if(active, [&](int p) { return pieces[size_t(p)].rect.bottom <= bottom; });
        pipeline.Publish(slot, crossing);
        if (m_progress)
            m_progress(bottom, height);
    }
    pipeline.EndOfBands();
    pipeline.Work();
    for (std::thread& t : workers)
        t.join();
    committer.Close();

    for (PieceState& s : states) {
        if (!s.outcome->written && s.outcome->error.isEmpty())
            s.outcome->error = m_pictureError;
        s.writer.reset();
    }
    if (decoded && !decoder.Finish()) {
        m_pictureError = decoder.LastError();
        return false;
    }
    return decoded;
}

void BandCutter::CutImage(
    const QImage& image, const std::vector<CutPiece>& pieces, std::vector<PieceOutcome>* outcomes)
{
    m_pictureError.clear();
    outcomes->assign(pieces.size(), PieceOutcome());
    const bool gray = image.format() == QImage::Format_Grayscale8;
    const int bpp = gray ? 1 : 4;
    std::atomic<size_t> next { 0 };
    std::atomic<long long> finished { 0 };
    std::mutex progressMutex;
    Committer committer;
    auto work = [&] {
        for (size_t i = next++; i < pieces.size(); i = next++) {
            const Rect& r = pieces[i].rect;
            PieceOutcome& o = (*outcomes)[i];
            auto writer = std::make_unique<PieceWriter>();
            if (writer->Begin(pieces[i].path, r.Width(), r.Height(), gray)
                && writer->WriteRows(
                    image.constScanLine(r.top) + qsizetype(r.left) * bpp, image.bytesPerLine(), r.Height())
                && writer->EndStream())
                committer.Add(std::move(writer), &o);
            else
                o.error = writer->LastError();
            const long long done = ++finished;
            if (m_progress) {
                std::lock_guard lock(progressMutex);
                m_progress(done, (long long)pieces.size());
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < ThreadCount() && i < int(pieces.size()); ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& t : workers)
        t.join();
    committer.Close();
}
