#include "codec/jpeg/JpegBandDecoder.h"

#include "base/RegularFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The ring of chunks a streaming reader copies out of stays about this big.
constexpr qint64 kRingBytes = qint64(24) << 20;
// Rows a decoder thread decodes between telling the reader.
constexpr int kStepRows = 16;

// Offset of the frame header's height in a JPEG header, or -1.
int frameHeightAt(const QByteArray& header)
{
    const auto* b = reinterpret_cast<const uchar*>(header.constData());
    const int n = int(header.size());
    int i = 2; // after SOI
    while (i + 4 <= n) {
        if (b[i] != 0xFF)
            return -1;
        const uchar marker = b[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        const int length = (b[i + 2] << 8) | b[i + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return i + 5 <= n - 2 ? i + 5 : -1;
        i += 2 + length;
    }
    return -1;
}

} // namespace

// Restart markers that start a row of MCUs, and the header a fresh start
// there is given.
struct JpegBandDecoder::Starts::Index {
    Stream s;
    struct RestartRow {
        int mcuRow;
        qint64 dataAt; // first byte after the marker
        int shift; // number of the next marker the file has when libjpeg expects RST0
    };
    QByteArray header; // the file up to its scan's data
    int heightAt = -1;
    const std::atomic<bool>* stop = nullptr;

    // The walk over the scan's data, taken on only as far down as a start
    // is asked for, by the thread that asks (the others wait for it).
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<RestartRow> restarts;
    int reached = -1; // the row of MCUs the walk is in: every start above is known
    bool done = false; // the end of the scan, or a marker out of turn
    bool walking = false;
    // The walker's own: where it is.
    qint64 at = 0;
    qint64 count = 0; // restart markers seen
    bool pendingFF = false; // the last block ended in 0xFF
    std::vector<uchar> block;

    void ReadHeader();
    // Walks until every start at or above row is known.
    void WalkTo(int row);
    // One block of the data: its starts, and whether the scan ended in it.
    bool Feed(const uchar* b, qint64 n, qint64 from, std::vector<RestartRow>* found, int* row);
    std::optional<RestartRow> StartFor(int top);
    std::unique_ptr<Rows> OpenAt(const std::optional<RestartRow>& at, QString* why) const;
};

struct JpegBandDecoder::Impl {
    Stream s;
    int threads = 1;
    uchar* destination = nullptr;
    qsizetype destStride = 0;
    qsizetype rowBytes = 0;
    int chunkCount = 0;
    std::vector<int> tops; // chunk c holds rows tops[c] .. tops[c + 1] - 1

    std::unique_ptr<Starts> starts; // where a decompressor may start afresh
    using RestartRow = Starts::Index::RestartRow;

    // Chunks decoded into a ring of buffers (no destination).
    int ringSize = 0;
    std::vector<std::vector<uchar>> ring;

    struct Chunk {
        int rowsDone = 0;
        bool failed = false;
    };
    std::vector<Chunk> chunks;
    int consumed = 0; // chunks the reader is done with
    int nextRow = 0;
    int failedChunk = INT_MAX;
    QString failure; // the first failing chunk's reason
    bool tailDone = false;
    bool tailOk = false;
    QString tailError;
    QString error;
    std::atomic<bool> stop { false };
    std::mutex mutex;
    std::condition_variable readerWait;
    std::condition_variable workerWait;
    std::vector<std::thread> workers;

    std::optional<RestartRow> StartFor(int top) const { return starts->m_index->StartFor(top); }
    std::unique_ptr<Rows> OpenAt(const std::optional<RestartRow>& at, QString* why) const
    {
        return starts->m_index->OpenAt(at, why);
    }
    void Work(int first);
    void WorkFrom(int first, int* current);
    void Fail(int chunk, const QString& why)
    {
        std::lock_guard lock(mutex);
        chunks[size_t(chunk)].failed = true;
        if (chunk < failedChunk) {
            failedChunk = chunk;
            failure = why;
        }
        readerWait.notify_all();
        workerWait.notify_all();
    }
    int ChunkOf(int row) const
    {
        return int(std::upper_bound(tops.begin(), tops.end(), row) - tops.begin()) - 1;
    }
    void Plan();
    uchar* ChunkRow(int chunk, int row, qsizetype* stride)
    {
        if (destination) {
            *stride = destStride;
            return destination + qsizetype(tops[size_t(chunk)] + row) * destStride;
        }
        *stride = rowBytes;
        return ring[size_t(chunk % ringSize)].data() + qsizetype(row) * rowBytes;
    }
    // Waits for row `row` of the picture; its chunk's rows done, or -1 when
    // the chunk failed before it.
    int WaitFor(int row);
    void Consumed(int row);
    // Read and Skip: up to count rows into dest (stride apart), or passed
    // over when dest is null.
    int Take(uchar* dest, qsizetype stride, int count);
};

void JpegBandDecoder::Impl::Plan()
{
    const int mh = std::max(1, s.mcuRowHeight);
    const int mcuRows = (s.height + mh - 1) / mh;
    std::vector<int> rows; // MCU rows per chunk
    if (destination && !starts->Any()) {
        // One band a thread, each ending when the others do: a band's
        // thread first passes over every row above it, at about this share
        // of a full decode's cost, so the bands grow shorter downwards.
        // Past four threads the bands left are too short to pay.
        constexpr double kEntropyShare = 0.45;
        threads = std::min(threads, 4);
        const double keep = 1 - kEntropyShare;
        const double first = kEntropyShare / (1 - std::pow(keep, threads));
        double share = first;
        for (int t = 0; t < threads; ++t, share *= keep)
            rows.push_back(std::max(2, int(std::lround(share * mcuRows))));
    } else if (destination) {
        // Every band starts afresh at a restart marker: equal bands.
        for (int t = 0; t < threads; ++t)
            rows.push_back(std::max(2, (mcuRows + threads - 1) / threads));
    } else {
        // A ring of a few chunks per thread, small enough for memory, and
        // at least two chunks per thread so all of them start at once.
        // Every chunk costs a row of MCUs decoded above it: three rows of
        // MCUs at least, even where that makes the ring bigger.
        // Past three threads, each passing over the whole file, the ring's
        // memory grows and the picture gets no faster.
        // The ring holds a chunk per thread and one being read.
        const qint64 smallest = qint64(3) * mh * rowBytes;
        threads = int(std::clamp<qint64>(kRingBytes / std::max<qint64>(1, smallest) - 1, 1, std::min(threads, 3)));
        const qint64 perChunk = kRingBytes / std::max(1, threads + 1);
        int n = int(std::min<qint64>(512, perChunk / std::max<qsizetype>(1, rowBytes))) / mh;
        n = std::min(n, (mcuRows + 2 * threads - 1) / std::max(1, 2 * threads));
        rows.assign(size_t(mcuRows), std::max(n, 3));
    }
    tops.clear();
    int top = 0;
    for (size_t i = 0; i < rows.size() && top < s.height; ++i) {
        tops.push_back(top);
        top = int(std::min<qint64>(s.height, qint64(top) + qint64(rows[i]) * mh));
    }
    if (top < s.height) // rounding left the last rows over: the last band takes them
        top = s.height;
    tops.push_back(top);
    chunkCount = int(tops.size()) - 1;
    threads = std::clamp(threads, 1, chunkCount);
}

JpegBandDecoder::Starts::Starts(const Stream& stream, const std::atomic<bool>* stop)
    : m_index(std::make_unique<Index>())
{
    m_index->s = stream;
    m_index->stop = stop;
    m_index->ReadHeader();
}

JpegBandDecoder::Starts::~Starts() = default;

bool JpegBandDecoder::Starts::Any() const
{
    // Files with restart markers at the start of rows have them within the
    // first few rows.
    m_index->WalkTo(8);
    std::lock_guard lock(m_index->mutex);
    return !m_index->restarts.empty();
}

std::unique_ptr<JpegBandDecoder::Rows> JpegBandDecoder::Starts::Open(int top, int* first, QString* why) const
{
    const std::optional<Index::RestartRow> at = top > 0 ? m_index->StartFor(top) : std::nullopt;
    *first = at ? at->mcuRow * m_index->s.mcuRowHeight : 0;
    return m_index->OpenAt(at, why);
}

void JpegBandDecoder::Starts::Index::ReadHeader()
{
    // The header, whose height each fresh start replaces with the rows left.
    if (s.data) {
        header = QByteArray(reinterpret_cast<const char*>(s.data), qsizetype(s.dataStart));
    } else {
        header.resize(qsizetype(s.dataStart));
        const qint64 n = RegularFile::ReadAt(s.fd, header.data(), s.dataStart, 0);
        header.resize(qsizetype(std::max<qint64>(0, n)));
    }
    heightAt = header.size() == s.dataStart ? frameHeightAt(header) : -1;
    done = heightAt < 0 || s.restartInterval <= 0 || s.mcusPerRow <= 0;
    at = s.dataStart;
}

void JpegBandDecoder::Starts::Index::WalkTo(int row)
{
    std::unique_lock lock(mutex);
    while (!done && reached < row) {
        if (walking) {
            moved.wait(lock);
            continue;
        }
        walking = true;
        lock.unlock();
        std::vector<RestartRow> found;
        int now = -1;
        bool ended = stop && stop->load();
        if (!ended) {
            constexpr qint64 kBlock = qint64(1) << 20;
            if (s.data) {
                const qint64 n = std::min(kBlock, s.size - at);
                ended = n <= 0 || Feed(s.data + at, n, at, &found, &now);
                at += std::max<qint64>(0, n);
            } else {
                block.resize(size_t(kBlock));
                const qint64 n = RegularFile::ReadAt(s.fd, block.data(), kBlock, at);
                ended = n <= 0 || Feed(block.data(), n, at, &found, &now);
                at += std::max<qint64>(0, n);
            }
        }
        lock.lock();
        restarts.insert(restarts.end(), found.begin(), found.end());
        reached = std::max(reached, now);
        done = ended;
        walking = false;
        moved.notify_all();
    }
}

bool JpegBandDecoder::Starts::Index::Feed(
    const uchar* b, qint64 n, qint64 from, std::vector<RestartRow>* found, int* row)
{
    // 0xFF 0x00 is a stuffed byte, 0xFF 0xFF a fill byte, RST0..7 a
    // restart; anything else ends the scan. A marker out of turn ends the
    // index: past it the file is damaged, and decoding it the long way says
    // so as one decompressor would.
    bool ended = false;
    const auto marker = [&](uchar code, qint64 dataAt) {
        if (code == 0x00)
            return;
        if (code < 0xD0 || code > 0xD7 || code - 0xD0 != int(count & 7)) {
            ended = true;
            return;
        }
        ++count;
        const qint64 mcu = count * s.restartInterval;
        const qint64 blockRow = mcu / s.mcusPerRow;
        *row = int(std::min<qint64>(INT_MAX - 1, blockRow / s.blockRowsPerMcuRow));
        if (mcu % s.mcusPerRow == 0 && blockRow % s.blockRowsPerMcuRow == 0 && blockRow / s.blockRowsPerMcuRow < INT_MAX)
            found->push_back(RestartRow { int(blockRow / s.blockRowsPerMcuRow), dataAt, int(count & 7) });
    };
    qint64 i = 0;
    if (pendingFF && n > 0) {
        pendingFF = false;
        if (b[0] != 0xFF) {
            marker(b[0], from + 1);
            i = 1;
        }
    }
    while (i < n && !ended) {
        const auto* p = static_cast<const uchar*>(std::memchr(b + i, 0xFF, size_t(n - i)));
        if (!p)
            break;
        const qint64 j = p - b;
        if (j + 1 >= n) {
            pendingFF = true;
            break;
        }
        if (b[j + 1] == 0xFF) { // a fill byte; the next one may start a marker
            i = j + 1;
            continue;
        }
        marker(b[j + 1], from + j + 2);
        i = j + 2;
    }
    return ended;
}

// The fresh start nearest above top that leaves a row of MCUs above it
// where the upsampling reads one, else none (the file's top).
std::optional<JpegBandDecoder::Starts::Index::RestartRow> JpegBandDecoder::Starts::Index::StartFor(int top)
{
    const int mh = s.mcuRowHeight;
    const int last = top / mh - (s.rowAbove ? 1 : 0); // the latest row of MCUs to start at
    WalkTo(last);
    std::lock_guard lock(mutex);
    auto it = std::upper_bound(restarts.begin(), restarts.end(), last,
        [](int row, const RestartRow& r) { return row < r.mcuRow; });
    if (it == restarts.begin())
        return std::nullopt;
    return *(it - 1);
}

std::unique_ptr<JpegBandDecoder::Rows> JpegBandDecoder::Starts::Index::OpenAt(
    const std::optional<RestartRow>& at, QString* why) const
{
    if (!at)
        return s.open(nullptr, why);
    Resume resume;
    resume.header = header;
    const int rows = s.height - at->mcuRow * s.mcuRowHeight;
    resume.header[heightAt] = char(rows >> 8);
    resume.header[heightAt + 1] = char(rows & 0xFF);
    resume.dataAt = at->dataAt;
    resume.restartShift = at->shift;
    return s.open(&resume, why);
}

void JpegBandDecoder::Impl::Work(int first)
{
    // Nothing may escape a thread: a decoder that finds no memory fails its
    // chunk, which the reader reports when it gets there.
    int chunk = first;
    try {
        WorkFrom(first, &chunk);
    } catch (...) {
        Fail(chunk, QCoreApplication::translate("JpegDecoder", "内存不足，无法打开这张 JPEG 图片（或文件声称的尺寸与数据不符）"));
    }
}

void JpegBandDecoder::Impl::WorkFrom(int first, int* current)
{
    std::unique_ptr<Rows> dec;
    int base = 0; // the picture row of dec's first row
    for (int c = first; c < chunkCount; c += threads) {
        *current = c;
        {
            std::unique_lock lock(mutex);
            workerWait.wait(lock, [&] { return stop.load() || c > failedChunk || destination || c < consumed + ringSize; });
            if (stop.load() || c > failedChunk)
                return;
        }
        const int top = tops[size_t(c)];
        const int rows = tops[size_t(c) + 1] - top;
        QString why;
        const std::optional<RestartRow> fresh = top > 0 ? StartFor(top) : std::nullopt;
        const int at = dec ? base + dec->NextRow() : INT_MAX;
        const int freshRow = fresh ? fresh->mcuRow * s.mcuRowHeight : 0;
        if (!dec || at > top || (fresh && freshRow > at)) {
            dec.reset(); // its memory goes before the next one takes its own
            dec = OpenAt(fresh, &why);
            base = freshRow;
            if (!dec) {
                Fail(c, why);
                return;
            }
        }
        while (base + dec->NextRow() < top) {
            if (stop.load())
                return;
            const int n = dec->SkipRows(top - base - dec->NextRow());
            if (n <= 0) {
                Fail(c, n < 0 ? dec->LastError() : QString());
                return;
            }
        }
        int done = 0;
        while (done < rows) {
            if (stop.load())
                return;
            qsizetype stride = 0;
            uchar* out = ChunkRow(c, done, &stride);
            const int n = dec->ReadRows(out, stride, std::min(kStepRows, rows - done));
            if (n <= 0) {
                Fail(c, n < 0 ? dec->LastError() : QString());
                return;
            }
            done += n;
            std::lock_guard lock(mutex);
            chunks[size_t(c)].rowsDone = done;
            readerWait.notify_all();
        }
        if (c == chunkCount - 1) {
            const bool ok = dec->Finish();
            std::lock_guard lock(mutex);
            tailDone = true;
            tailOk = ok;
            tailError = ok ? QString() : dec->LastError();
            readerWait.notify_all();
        }
    }
}

int JpegBandDecoder::Impl::WaitFor(int row)
{
    const int c = ChunkOf(row);
    const int within = row - tops[size_t(c)];
    std::unique_lock lock(mutex);
    readerWait.wait(lock, [&] {
        const Chunk& k = chunks[size_t(c)];
        return k.rowsDone > within || k.failed || c > failedChunk;
    });
    const Chunk& k = chunks[size_t(c)];
    if (k.rowsDone > within)
        return k.rowsDone;
    error = failure.isEmpty() ? QCoreApplication::translate("JpegDecoder", "JPEG 文件不完整（数据提前结束）") : failure;
    return -1;
}

void JpegBandDecoder::Impl::Consumed(int row)
{
    // The reader is past every chunk above row.
    const int c = row >= s.height ? chunkCount : ChunkOf(row);
    if (c <= consumed)
        return;
    std::lock_guard lock(mutex);
    consumed = c;
    workerWait.notify_all();
}

JpegBandDecoder::JpegBandDecoder(const Stream& stream, int threads, uchar* destination, qsizetype stride)
    : m_d(std::make_unique<Impl>())
{
    Impl& d = *m_d;
    d.s = stream;
    d.destination = destination;
    d.destStride = stride;
    d.rowBytes = qsizetype(stream.width) * stream.bytesPerPixel;
    d.threads = std::max(1, threads);
    d.starts = std::make_unique<Starts>(stream, &d.stop);
    d.Plan();
    d.chunks.resize(size_t(d.chunkCount));
    if (!destination) {
        d.ringSize = d.threads + 1;
        d.ring.resize(size_t(d.ringSize));
        for (std::vector<uchar>& slot : d.ring)
            slot.resize(size_t(d.tops[1] - d.tops[0]) * size_t(d.rowBytes));
    }
    const int wanted = d.threads;
    for (int t = 0; t < wanted; ++t) {
        try {
            d.workers.emplace_back([&d, t] { d.Work(t); });
        } catch (const std::system_error&) {
            break;
        }
    }
    // Every thread has its own share of the chunks: with fewer threads than
    // planned nobody would decode the others'.
    if (int(d.workers.size()) < wanted) {
        d.stop.store(true);
        d.workerWait.notify_all();
        for (std::thread& w : d.workers)
            w.join();
        d.workers.clear();
    }
}

JpegBandDecoder::~JpegBandDecoder()
{
    m_d->stop.store(true);
    {
        std::lock_guard lock(m_d->mutex);
        m_d->workerWait.notify_all();
    }
    for (std::thread& w : m_d->workers)
        w.join();
}

int JpegBandDecoder::Threads() const
{
    return int(m_d->workers.size());
}

int JpegBandDecoder::Read(uchar* dest, qsizetype stride, int count)
{
    return m_d->Take(dest, stride, count);
}

int JpegBandDecoder::Skip(int count)
{
    return m_d->Take(nullptr, 0, count);
}

int JpegBandDecoder::Impl::Take(uchar* dest, qsizetype stride, int count)
{
    int done = 0;
    while (done < count && nextRow < s.height) {
        const int chunkDone = WaitFor(nextRow);
        if (chunkDone < 0)
            return done > 0 ? done : -1;
        const int c = ChunkOf(nextRow);
        const int within = nextRow - tops[size_t(c)];
        const int n = std::min(chunkDone - within, count - done);
        if (dest) {
            qsizetype from = 0;
            const uchar* src = ChunkRow(c, within, &from);
            uchar* to = dest + qsizetype(done) * stride;
            if (src != to) {
                for (int i = 0; i < n; ++i)
                    std::memcpy(to + qsizetype(i) * stride, src + qsizetype(i) * from, size_t(rowBytes));
            }
        }
        done += n;
        nextRow += n;
        Consumed(nextRow);
    }
    return done;
}

int JpegBandDecoder::NextRow() const
{
    return m_d->nextRow;
}

bool JpegBandDecoder::Finish()
{
    Impl& d = *m_d;
    std::unique_lock lock(d.mutex);
    d.readerWait.wait(lock, [&] { return d.tailDone || d.failedChunk != INT_MAX; });
    if (d.tailDone && d.tailOk)
        return true;
    d.error = d.tailDone ? d.tailError : d.failure;
    return false;
}

const QString& JpegBandDecoder::LastError() const
{
    return m_d->error;
}
