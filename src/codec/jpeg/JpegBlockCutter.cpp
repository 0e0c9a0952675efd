#include "codec/jpeg/JpegBlockCutter.h"

#include "codec/jpeg/JpegBlockSink.h"
#include "codec/jpeg/JpegCoefficientRange.h"
#include "codec/jpeg/JpegDecoder.h"
#include "base/WorkerThread.h"
#include "codec/jpeg/JpegEncoder.h"
#include "codec/PictureMetadata.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace {

constexpr int kBlockValues = 64;
// Pieces are spread over the threads so that each band of the picture
// gives every thread about the same work.
constexpr int kBalanceBands = 64;
// Reading a pixel's blocks from the file costs about this many times
// copying them into a piece: at this weight the reading thread and the
// others came out even on two cores (a 4:2:0 photo at quality 90; 1.2, the
// two steps' bare costs, left the reading thread a fifth behind).
constexpr double kDecodeCost = 1.5;

struct Job {
    int id = 0;
    Rect rect;
    int firstRow = 0; // MCU rows of the source, inclusive
    int lastRow = 0;
    int leftMcu = 0;
    std::unique_ptr<JpegEncoder> encoder;
    std::optional<JpegCoefficientRange> range;
    bool done = false;
    bool outOfRange = false;
};

// The rows between the decoding thread and the encoding threads: a few
// slots, each holding one row of MCUs until every encoding thread has
// passed it. Rows are handed on a few at a time, and each side is woken
// only when the other has something for it: on few cores every wake-up
// takes the decoding thread's core for a moment, and that thread's time is
// what a cut takes.
class Ring : public JpegBlockSink {
public:
    Ring(const JpegBlockLayout& layout, int slotCount, std::atomic<int>& unfinished)
        : m_layout(layout)
        , m_slots(size_t(slotCount))
        , m_batch(std::max(1, slotCount / 3))
        , m_unfinished(unfinished)
    {
    }

    void SetConsumers(int consumers) { m_consumers = consumers; }
    // The decoding thread's own share of each row, copied as the row is
    // published, before the next one is read.
    void SetOwnShare(std::function<void(const JpegBlockRow&)> own) { m_own = std::move(own); }
    void SetProgress(const std::function<void(long long, long long)>* progress, int rows)
    {
        m_progress = progress;
        m_rows = rows;
    }
    void SetCancel(const std::atomic<bool>* cancel, const std::atomic<bool>* outOfMemory)
    {
        m_cancel = cancel;
        m_outOfMemory = outOfMemory;
    }
    const QString& Error() const { return m_error; }

    bool Storage(int index, JpegBlockRow* row) override
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(index) % m_slots.size()];
        if (slot.state != Slot::Free) {
            // The ring is full: hand on what was published and wait until
            // there is room for a whole batch, not for each row.
            WakeConsumers();
            const Slot& last = m_slots[size_t(index + m_batch - 1) % m_slots.size()];
            WaitForRoom(lock, &last, [&] {
                return (slot.state == Slot::Free && last.state == Slot::Free) || m_unfinished == 0;
            });
        }
        if (m_unfinished == 0)
            return false;
        if (slot.storage.empty()) {
            size_t blocks = 0;
            for (int c = 0; c < m_layout.components; ++c)
                blocks += size_t(m_layout.blocksPerRow[c]) * size_t(m_layout.vSamp[c]);
            try {
                slot.storage.resize(blocks * kBlockValues);
            } catch (const std::bad_alloc&) {
                m_error = QCoreApplication::translate("JpegBlockCutter", "内存不足，无法无损切割");
                return false;
            }
        }
        qint16* at = slot.storage.data();
        for (int c = 0; c < m_layout.components; ++c)
            for (int i = 0; i < m_layout.vSamp[c]; ++i) {
                row->rows[c][i] = at;
                at += size_t(m_layout.blocksPerRow[c]) * kBlockValues;
            }
        slot.state = Slot::Filling;
        slot.index = index;
        return true;
    }

    bool Publish(const JpegBlockRow& row) override
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(row.index) % m_slots.size()];
        if (!(slot.state == Slot::Filling && slot.index == row.index)) {
            // Rows of a file read whole: the slot only keeps count.
            if (slot.state != Slot::Free)
                WakeConsumers();
            WaitForRoom(lock, &slot, [&] { return slot.state == Slot::Free || m_unfinished == 0; });
        }
        if (m_unfinished == 0)
            return false;
        slot.row = row;
        slot.index = row.index;
        slot.refs = m_consumers + (m_own ? 1 : 0);
        slot.state = Slot::Ready;
        if (++m_unwoken >= m_batch || row.index + 1 >= m_rows)
            WakeConsumers();
        lock.unlock();
        if (m_own) {
            m_own(slot.row);
            Done(row.index);
        }
        if (m_progress && *m_progress)
            (*m_progress)(row.index + 1, m_rows);
        return m_unfinished > 0 && !(m_cancel && m_cancel->load()) && !m_outOfMemory->load();
    }

    void Drain() override
    {
        std::unique_lock lock(m_mutex);
        m_ended = true;
        WakeConsumers();
        WaitForRoom(lock, nullptr, [&] {
            return std::none_of(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.state == Slot::Ready; });
        });
        for (Slot& s : m_slots)
            s.state = Slot::Free;
    }

    // Row index once it is published; null when no more rows will come.
    const JpegBlockRow* Wait(int index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(index) % m_slots.size()];
        m_rowsReady.wait(lock, [&] { return (slot.state == Slot::Ready && slot.index == index) || m_ended; });
        return slot.state == Slot::Ready && slot.index == index ? &slot.row : nullptr;
    }

    // One encoding thread is done with row index. The last one clears the
    // row for its next use, here rather than on the decoding thread.
    void Done(int index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(index) % m_slots.size()];
        if (--slot.refs > 0)
            return;
        // Still Ready with no one left: neither the decoder nor Drain
        // touches it until it is Free.
        lock.unlock();
        std::fill(slot.storage.begin(), slot.storage.end(), qint16(0));
        lock.lock();
        slot.state = Slot::Free;
        if (m_decoderWaits && (!m_awaited || m_awaited == &slot))
            m_roomFreed.notify_one();
    }

    // Wakes a decoder waiting for room when the last piece has finished.
    void Wake()
    {
        std::lock_guard lock(m_mutex);
        m_roomFreed.notify_one();
    }

private:
    struct Slot {
        enum State { Free, Filling, Ready } state = Free;
        int index = -1;
        int refs = 0;
        JpegBlockRow row;
        std::vector<qint16> storage; // streamed files only
    };

    void WakeConsumers()
    {
        if (m_unwoken == 0 && !m_ended)
            return;
        m_unwoken = 0;
        m_rowsReady.notify_all();
    }

    // The decoder waits until ready() holds; it is woken when the slot
    // awaited is freed (any slot: null).
    template <typename Ready> void WaitForRoom(std::unique_lock<std::mutex>& lock, const Slot* awaited, Ready ready)
    {
        m_decoderWaits = true;
        m_awaited = awaited;
        m_roomFreed.wait(lock, ready);
        m_decoderWaits = false;
    }

    const JpegBlockLayout& m_layout;
    std::vector<Slot> m_slots;
    const int m_batch; // rows published before the consumers are woken
    int m_unwoken = 0; // rows published since they were last woken
    bool m_decoderWaits = false;
    const Slot* m_awaited = nullptr;
    std::atomic<int>& m_unfinished;
    const std::function<void(long long, long long)>* m_progress = nullptr;
    const std::atomic<bool>* m_cancel = nullptr;
    const std::atomic<bool>* m_outOfMemory = nullptr;
    int m_rows = 0;
    int m_consumers = 1;
    std::function<void(const JpegBlockRow&)> m_own;
    bool m_ended = false;
    QString m_error;
    std::mutex m_mutex;
    std::condition_variable m_rowsReady; // consumers wait here for rows
    std::condition_variable m_roomFreed; // the decoder waits here for a free slot
};

// Gives each piece to the thread with the least work in the bands it crosses.
// Thread 0 is the decoding one: its decoding of each band's rows (the first
// rowsRead of them, width pixels wide) counts as work it has already, so it
// takes pieces only where the others would have more to do than it.
std::vector<std::vector<Job*>> spread(std::vector<Job>& jobs, int threads, int rows, int rowsRead, int width)
{
    std::vector<std::vector<Job*>> lists(static_cast<size_t>(threads));
    const int bands = std::max(1, std::min(rows, kBalanceBands));
    std::vector<std::vector<double>> load(size_t(threads), std::vector<double>(size_t(bands), 0.0));
    const int rowsPerBand = (rows + bands - 1) / bands;
    for (int b = 0; b < bands; ++b) {
        const int read = std::clamp(rowsRead - b * rows / bands, 0, rowsPerBand);
        load[0][size_t(b)] = kDecodeCost * width * read;
    }
    std::vector<Job*> order;
    for (Job& j : jobs)
        if (!j.done)
            order.push_back(&j);
    std::sort(order.begin(), order.end(), [](const Job* a, const Job* b) {
        return double(a->rect.Width()) * a->rect.Height() > double(b->rect.Width()) * b->rect.Height();
    });
    for (Job* j : order) {
        const int b0 = int(qint64(j->firstRow) * bands / rows);
        const int b1 = int(qint64(j->lastRow) * bands / rows);
        int best = 0;
        double bestLoad = -1;
        for (int t = 0; t < threads; ++t) {
            double l = 0;
            for (int b = b0; b <= b1; ++b)
                l = std::max(l, load[size_t(t)][size_t(b)]);
            if (bestLoad < 0 || l < bestLoad) {
                bestLoad = l;
                best = t;
            }
        }
        const double perBand = double(j->rect.Width()) * (j->lastRow - j->firstRow + 1) / (b1 - b0 + 1);
        for (int b = b0; b <= b1; ++b)
            load[size_t(best)][size_t(b)] += perBand;
        lists[size_t(best)].push_back(j);
    }
    for (auto& list : lists)
        std::sort(list.begin(), list.end(), [](const Job* a, const Job* b) { return a->firstRow < b->firstRow; });
    return lists;
}

} // namespace

JpegBlockCutter::JpegBlockCutter(int threads)
    : m_threads(threads)
{
}

QString JpegBlockCutter::OutOfRangeText()
{
    return QCoreApplication::translate("JpegBlockCutter", "图层的 DCT 系数超出基线 JPEG 的范围，无法无损切割（图片可能已损坏）");
}

void JpegBlockCutter::SetMetadata(std::shared_ptr<const PictureMetadata> metadata, bool keepExif)
{
    m_metadata = std::move(metadata);
    m_keepExif = keepExif;
}

bool JpegBlockCutter::Cut(JpegDecoder& decoder, const std::vector<Rect>& pieces, const Open& open, const Close& close)
{
    m_pictureError.clear();
    m_outOfMemory = false;
    m_outOfRange.clear();
    // Made here: an encoding thread out of memory cannot make it.
    const QString noMemory = QCoreApplication::translate("JpegBlockCutter", "内存不足");
    const QString outOfRangeText = OutOfRangeText();
    std::atomic<bool> outOfMemory { false };
    const JpegBlockLayout& layout = decoder.BlockLayout();
    const int mcuW = layout.McuWidth();
    const int mcuH = layout.McuHeight();

    std::vector<Job> jobs(pieces.size());
    std::atomic<int> unfinished { 0 };
    int rowsNeeded = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Job& j = jobs[i];
        j.id = int(i);
        j.rect = pieces[i];
        const Rect& r = j.rect;
        if (r.IsRectEmpty() || r.left < 0 || r.top < 0 || r.right > layout.width || r.bottom > layout.height
            || r.left % mcuW != 0 || r.top % mcuH != 0) {
            j.done = true;
            close(j.id, PieceResult::Failure(QCoreApplication::translate("JpegBlockCutter", "图层未对齐 JPEG 块或不在图片之内，无法无损切割")));
            continue;
        }
        j.firstRow = r.top / mcuH;
        j.lastRow = (r.bottom - 1) / mcuH;
        j.leftMcu = r.left / mcuW;
        rowsNeeded = std::max(rowsNeeded, j.lastRow + 1);
        ++unfinished;
    }
    if (unfinished == 0)
        return true;

    // The decoding thread is one of the threads: it copies pieces too where
    // the others would have more to do than it (on few cores).
    const int threads = std::max(1, m_threads > 0 ? m_threads : WorkerThread::UsableCores());
    const int helpers = std::min(threads - 1, int(unfinished));
    // Past eight rows in the ring every thread has work; more cost memory.
    int ringRows = std::min(2 * threads + 2, 8);
    if (m_rowMemory > 0) {
        qint64 rowBytes = 0;
        for (int c = 0; c < layout.components; ++c)
            rowBytes += qint64(layout.blocksPerRow[c]) * layout.vSamp[c] * kBlockValues * qint64(sizeof(qint16));
        ringRows = int(std::clamp<qint64>(m_rowMemory / std::max<qint64>(rowBytes, 1), 2, ringRows));
    }
    Ring ring(layout, ringRows, unfinished);
    ring.SetProgress(&m_progress, rowsNeeded);
    ring.SetCancel(m_cancel, &outOfMemory);

    // error may be the encoder's own text: the result is made before the
    // encoder goes.
    auto finish = [&](Job& j, bool ok, const QString& error) {
        const PieceResult result = ok ? PieceResult::Done() : PieceResult::Failure(error);
        j.encoder.reset();
        j.range.reset();
        j.done = true;
        close(j.id, result);
        if (--unfinished == 0)
            ring.Wake();
    };
    // One row of one piece.
    auto step = [&](Job& j, int index, const JpegBlockRow& row) {
        if (index == j.firstRow) {
            QString error;
            QIODevice* device = open(j.id, &error);
            if (!device) {
                finish(j, false, error);
                return;
            }
            j.encoder = std::make_unique<JpegEncoder>();
            j.encoder->SetMetadata(m_metadata, m_keepExif);
            if (!j.encoder->BeginBlocks(device, layout, j.leftMcu, j.rect.Width(), j.rect.Height())) {
                finish(j, false, j.encoder->LastError());
                return;
            }
        }
        if (index == j.firstRow)
            j.range.emplace(layout, j.leftMcu, j.rect.Width(), j.rect.Height());
        if (!j.range->Fits(row)) {
            j.outOfRange = true;
            finish(j, false, outOfRangeText);
            return;
        }
        if (!j.encoder->WriteBlockRow(row)) {
            finish(j, false, j.encoder->LastError());
            return;
        }
        if (index == j.lastRow) {
            if (j.encoder->Finish())
                finish(j, true, QString());
            else
                finish(j, false, j.encoder->LastError());
        }
    };
    // One thread's pieces, in the order of their first rows.
    struct Share {
        std::vector<Job*> jobs;
        size_t first = 0; // jobs before it are done
    };
    // Row index of every piece of share crossing it.
    auto copyRow = [&](Share& share, int index, const JpegBlockRow& row) {
        std::vector<Job*>& mine = share.jobs;
        for (size_t k = share.first; k < mine.size() && mine[k]->firstRow <= index; ++k) {
            Job& j = *mine[k];
            if (j.done || index > j.lastRow)
                continue;
            try {
                step(j, index, row);
            } catch (...) {
                // No memory for the piece's file or encoder: it fails, and
                // the reading stops rather than fail piece after piece.
                outOfMemory = true;
                if (!j.done)
                    finish(j, false, noMemory);
            }
        }
        while (share.first < mine.size() && mine[share.first]->done)
            ++share.first;
    };

    // Each thread waits for its share, made once the threads exist; share 0
    // is the decoding thread's.
    std::vector<Share> shares;
    std::mutex startMutex;
    std::condition_variable started;
    bool go = false;
    auto consume = [&](int t) {
        {
            std::unique_lock lock(startMutex);
            started.wait(lock, [&] { return go; });
        }
        if (size_t(t) >= shares.size())
            return;
        Share& mine = shares[size_t(t)];
        for (int index = 0;; ++index) {
            const JpegBlockRow* row = ring.Wait(index);
            if (!row)
                break;
            copyRow(mine, index, *row);
            ring.Done(index);
        }
    };

    std::vector<std::thread> workers;
    for (int t = 1; t <= helpers; ++t) {
        try {
            workers.emplace_back(consume, t);
        } catch (const std::exception&) {
            break;
        }
    }
    {
        std::lock_guard lock(startMutex);
        for (std::vector<Job*>& list : spread(jobs, 1 + int(workers.size()), layout.mcuRows, rowsNeeded, layout.width))
            shares.push_back(Share { std::move(list) });
        ring.SetConsumers(int(workers.size()));
        if (!shares[0].jobs.empty())
            ring.SetOwnShare([&](const JpegBlockRow& row) { copyRow(shares[0], row.index, row); });
        go = true;
    }
    started.notify_all();

    bool ok = false;
    if (helpers > 0 && workers.empty()) {
        // A thread that cannot start had no memory for its stack: the
        // picture is not to blame.
        outOfMemory = true;
        m_pictureError = QCoreApplication::translate("JpegBlockCutter", "无法启动编码线程");
    } else {
        ok = decoder.ReadBlocks(ring, rowsNeeded);
        if (!ok)
            m_pictureError = decoder.LastError();
        else if (!ring.Error().isEmpty()) // only memory for its rows fails it
            outOfMemory = true;
    }
    for (std::thread& w : workers)
        w.join();
    m_outOfMemory = outOfMemory;
    if (m_outOfMemory && m_pictureError.isEmpty())
        m_pictureError = ring.Error().isEmpty() ? noMemory : ring.Error();
    for (const Job& j : jobs)
        if (j.outOfRange)
            m_outOfRange.push_back(j.id);
    const bool cancelled = m_cancel && m_cancel->load();
    for (Job& j : jobs) {
        if (j.done)
            continue;
        j.encoder.reset();
        close(j.id,
            PieceResult::Failure(cancelled ? QCoreApplication::translate("JpegBlockCutter", "已中断")
                    : m_pictureError.isEmpty() ? QCoreApplication::translate("JpegBlockCutter", "图片数据不完整")
                                               : m_pictureError));
    }
    return ok && m_pictureError.isEmpty();
}
