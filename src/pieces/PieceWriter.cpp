#include "pieces/PieceWriter.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <system_error>

struct PieceWriter::Piece {
    QString path;
    std::unique_ptr<AtomicFile> file; // touched only by the thread that holds the piece busy
    bool opened = false; // its file is open (it holds descriptors from then on)
    bool outside = false; // its bytes are written outside the writer (AddOutside)
    std::deque<Step> steps;
    Publish mode = Publish::NoReplace;
    bool busy = false; // a thread runs one of its steps or publishes it
    bool closed = false;
    bool dropped = false;
    bool failed = false;
    bool finished = false;
    Outcome outcome;
};

namespace {

// Runs fn, turning anything it throws into a reason; noMemory is the reason
// for a failed allocation, made beforehand.
template <typename Fn> std::optional<QString> guarded(Fn&& fn, const QString& noMemory, std::atomic<bool>& outOfMemory)
{
    try {
        try {
            return fn();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return noMemory;
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        }
    } catch (...) {
        // Including a reason that could not be made.
        outOfMemory = true;
        return noMemory;
    }
}

} // namespace

QString PieceWriter::NoMemoryReason()
{
    return QCoreApplication::translate("PieceWriter", "内存不足");
}

PieceWriter::PieceWriter(int threads)
    : m_noMemory(NoMemoryReason())
    , m_notWritten(QCoreApplication::translate("PieceWriter", "没有写出"))
    , m_pieces(std::make_unique<std::deque<Piece>>())
{
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (...) {
            // No thread to be had (no memory for its stack): the calling
            // thread does the work instead.
            break;
        }
    }
}

PieceWriter::~PieceWriter()
{
    try {
        Flush();
    } catch (...) {
        m_posted.clear(); // no memory to hand them over: they are not run
    }
    std::vector<Step> skipped; // an empty vector takes no memory
    {
        std::unique_lock lock(m_mutex);
        for (size_t i = 0; i < m_pieces->size(); ++i) {
            Piece& p = (*m_pieces)[i];
            if (p.closed || p.finished)
                continue;
            p.dropped = true;
            ++m_finishing;
            try {
                for (Step& s : p.steps)
                    skipped.push_back(std::move(s));
            } catch (...) {
                // the rest are let go here, under the lock
            }
            p.steps.clear();
            if (!p.busy)
                FinishLocked(int(i));
        }
    }
    skipped.clear();
    Drain();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

int PieceWriter::Add(const QString& path)
{
    // Made on the calling thread: a QIODevice whose construction runs out
    // of memory takes the process down in Qt 6.4 instead of throwing.
    auto file = std::make_unique<AtomicFile>(path);
    std::lock_guard lock(m_mutex);
    Piece& p = m_pieces->emplace_back();
    p.path = path;
    p.file = std::move(file);
    ++m_pending;
    return int(m_pieces->size()) - 1;
}

void PieceWriter::Post(int index, Step step)
{
    // Held on the calling thread until its next call into the writer: a
    // band's steps for all its pieces then go in under one lock, where a
    // lock per step had every worker queue at it.
    m_posted.emplace_back(index, std::move(step));
}

void PieceWriter::Flush()
{
    if (m_posted.empty())
        return;
    std::vector<Step> unrun;
    {
        std::lock_guard lock(m_mutex);
        size_t ready = 0;
        for (auto& [index, step] : m_posted) {
            Piece& p = (*m_pieces)[size_t(index)];
            if (p.failed || p.dropped || p.finished) {
                unrun.push_back(std::move(step));
                continue;
            }
            // Queued first: should either allocation fail, a queued piece
            // without steps is passed over, a step never lies unqueued.
            if (p.steps.empty() && !p.busy) {
                m_ready.push_back(index);
                ++ready;
            }
            p.steps.push_back(std::move(step));
        }
        m_posted.clear();
        if (ready > 1)
            m_work.notify_all();
        else if (ready == 1)
            m_work.notify_one();
    }
    // Steps of pieces that will not be written are destroyed unrun, here,
    // so whatever they hold is let go outside the lock.
}

void PieceWriter::Close(int index, Publish mode)
{
    Flush();
    std::lock_guard lock(m_mutex);
    Piece& p = (*m_pieces)[size_t(index)];
    if (p.closed || p.dropped || p.finished)
        return;
    p.closed = true;
    p.mode = mode;
    ++m_finishing;
    m_closed.push_back(index);
    m_work.notify_one(); // it may be the next to put in place
}

void PieceWriter::Drop(int index)
{
    Flush();
    std::deque<Step> skipped;
    std::unique_lock lock(m_mutex);
    Piece& p = (*m_pieces)[size_t(index)];
    if (p.dropped || p.finished)
        return;
    if (p.busy && p.closed && m_publishing && m_closed.front() == index)
        return; // being put in place right now
    p.dropped = true;
    skipped.swap(p.steps);
    if (p.closed)
        std::erase(m_closed, index);
    else
        ++m_finishing;
    if (!p.busy)
        FinishLocked(index);
    lock.unlock();
    skipped.clear();
    lock.lock();
    ++m_epoch;
    m_done.notify_all();
    m_work.notify_one(); // the piece after it may go in place now
}

// Called with the lock held. The caller is told at once, still under the
// lock, so pieces are told in the order they finish and all before Drain()
// returns.
void PieceWriter::FinishLocked(int index)
{
    Piece& p = (*m_pieces)[size_t(index)];
    p.finished = true;
    --m_pending;
    if (p.closed || p.dropped)
        --m_finishing;
    p.file.reset(); // throws unfinished data away
    if (p.dropped) {
        p.outcome.state = PieceResult::Failed;
        if (p.outcome.error.isEmpty())
            p.outcome.error = m_notWritten;
    }
    if (m_finished) {
        try {
            m_finished(index, p.outcome);
        } catch (...) {
            // Only the telling failed (no memory for it); the piece stands.
            m_outOfMemory = true;
        }
    }
}

bool PieceWriter::RunStep(Piece& p, Step& step)
{
    const std::optional<QString> failure = guarded([&]() -> std::optional<QString> {
        if (!p.opened) {
            p.opened = true;
            if (!p.file->Open())
                return p.file->Reason();
        }
        QString reason;
        if (!step(*p.file, &reason))
            return reason.isEmpty() ? QCoreApplication::translate("PieceWriter", "写入失败") : reason;
        return std::nullopt;
    }, m_noMemory, m_outOfMemory);
    if (failure) {
        p.file.reset();
        p.outcome = PieceResult::Failure(*failure);
    }
    return !failure;
}

void PieceWriter::RunPublish(Piece& p)
{
    if (p.failed)
        return;
    const std::optional<QString> failure = guarded([&]() -> std::optional<QString> {
        if (!p.file)
            return p.outcome.error; // failed, its file let go
        if (!p.opened) { // a piece with no steps is an empty file
            p.opened = true;
            if (!p.file->Open())
                return p.file->Reason();
        }
        if (!p.file->Commit(p.mode))
            return p.file->Reason();
        return std::nullopt;
    }, m_noMemory, m_outOfMemory);
    p.file.reset();
    p.outcome = failure ? PieceResult::Failure(*failure) : PieceResult::Done();
}

bool PieceWriter::RunPublishJob(std::unique_lock<std::mutex>& lock)
{
    if (m_publishing || m_closed.empty())
        return false;
    const int index = m_closed.front();
    Piece& p = (*m_pieces)[size_t(index)];
    if (p.busy || !p.steps.empty())
        return false;
    m_publishing = true;
    p.busy = true;
    ++m_running;
    lock.unlock();
    RunPublish(p);
    lock.lock();
    p.busy = false;
    m_publishing = false;
    --m_running;
    std::erase(m_closed, index);
    FinishLocked(index);
    ++m_epoch;
    m_done.notify_all();
    m_work.notify_one(); // the next closed piece
    return true;
}

bool PieceWriter::RunOneJob(std::unique_lock<std::mutex>& lock)
{
    // Publishing first: it frees a file, and pieces appear in their order.
    if (RunPublishJob(lock))
        return true;
    // Takes the waiting steps of a few ready pieces in one go: each step is
    // small (a band of one piece), and a lock taken per step made many
    // threads queue at the lock instead of working. A share of what is
    // ready, so every thread still gets some.
    const size_t share = std::clamp<size_t>(m_ready.size() / (m_threads.size() + 1), 1, 8);
    struct Taken {
        int index;
        std::deque<Step> steps;
    };
    std::vector<Taken> taken;
    int failing = -1; // a piece there was no memory to take
    try {
        taken.reserve(share);
        while (!m_ready.empty() && taken.size() < share) {
            const int index = m_ready.front();
            Piece& p = (*m_pieces)[size_t(index)];
            if (p.busy || p.steps.empty()) {
                m_ready.pop_front();
                continue; // dropped or failed since it was queued
            }
            failing = index;
            taken.push_back(Taken { index, {} });
            failing = -1;
            m_ready.pop_front();
            taken.back().steps.swap(p.steps);
            p.busy = true;
            ++m_running;
        }
    } catch (const std::bad_alloc&) {
        // The piece fails here rather than the worker taking the process
        // down; pieces already taken go on.
        m_outOfMemory = true;
        if (failing >= 0) {
            std::erase(m_ready, failing);
            Piece& p = (*m_pieces)[size_t(failing)];
            p.failed = true;
            p.outcome = PieceResult { PieceResult::Failed, m_noMemory };
            p.steps.clear();
            ++m_epoch;
            m_done.notify_all();
        }
    }
    if (taken.empty())
        return failing >= 0;
    lock.unlock();
    std::array<char, 8> ok;
    ok.fill(1);
    for (size_t i = 0; i < taken.size(); ++i) {
        Piece& p = (*m_pieces)[size_t(taken[i].index)];
        std::deque<Step>& steps = taken[i].steps;
        while (ok[i] && !steps.empty()) {
            ok[i] = RunStep(p, steps.front());
            steps.pop_front(); // let go of what it holds before taking the lock
        }
        steps.clear();
    }
    // A vector, not a deque: a deque takes memory as soon as it is made,
    // and out of memory that would throw here, outside any guard.
    std::vector<Step> skipped;
    lock.lock();
    for (size_t i = 0; i < taken.size(); ++i) {
        const int index = taken[i].index;
        Piece& p = (*m_pieces)[size_t(index)];
        p.busy = false;
        --m_running;
        p.failed = p.failed || !ok[i];
        if (p.failed || p.dropped) {
            try {
                for (Step& step : p.steps)
                    skipped.push_back(std::move(step));
            } catch (const std::bad_alloc&) {
                m_outOfMemory = true; // the rest go here, under the lock
            }
            p.steps.clear();
        }
        if (p.dropped && !p.finished) {
            FinishLocked(index);
        } else if (!p.steps.empty()) {
            try {
                m_ready.push_back(index);
            } catch (const std::bad_alloc&) {
                // No room to queue its next step: the piece fails here
                // rather than the worker taking the process down.
                m_outOfMemory = true;
                p.failed = true;
                p.outcome = PieceResult { PieceResult::Failed, m_noMemory };
                p.steps.clear();
            }
        }
    }
    if (!skipped.empty()) {
        // Let go of what the skipped steps hold before anyone is told.
        lock.unlock();
        skipped.clear();
        lock.lock();
    }
    ++m_epoch;
    m_done.notify_all();
    // One worker for the work these steps left, not every idle one.
    if (!m_ready.empty() || !m_closed.empty())
        m_work.notify_one();
    return true;
}

void PieceWriter::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (RunOneJob(lock))
            continue;
        if (m_stop)
            return;
        m_work.wait(lock);
    }
}

void PieceWriter::HelpUntil(const std::function<bool()>& done)
{
    Flush();
    std::unique_lock lock(m_mutex);
    for (;;) {
        const unsigned long long seen = m_epoch;
        lock.unlock();
        if (done())
            return;
        lock.lock();
        if (RunOneJob(lock))
            continue;
        if (m_running == 0)
            return; // nothing runs and nothing can: done() will not change
        m_done.wait(lock, [&] { return m_epoch != seen; });
    }
}

void PieceWriter::Drain()
{
    Flush();
    std::unique_lock lock(m_mutex);
    while (m_finishing > 0) {
        if (RunOneJob(lock))
            continue;
        if (m_running == 0)
            break; // cannot happen: such a piece always has work or is under way
        const unsigned long long seen = m_epoch;
        m_done.wait(lock, [&] { return m_epoch != seen; });
    }
}

int PieceWriter::AddOutside(const QString& path)
{
    const int index = Add(path);
    std::lock_guard lock(m_mutex);
    Piece& p = (*m_pieces)[size_t(index)];
    p.busy = true;
    p.outside = true;
    ++m_running;
    return index;
}

QIODevice* PieceWriter::OpenOutside(int index, QString* reason)
{
    Piece* p = nullptr;
    {
        // The deque's map may grow on the calling thread meanwhile; the
        // piece itself stays where it is.
        std::lock_guard lock(m_mutex);
        p = &(*m_pieces)[size_t(index)];
    }
    if (!p->file)
        return nullptr;
    p->opened = true;
    if (p->file->Open())
        return p->file.get();
    *reason = p->file->Reason();
    return nullptr;
}

void PieceWriter::FinishOutside(int index, const Outcome& outcome)
{
    EndOutside(index, outcome, nullptr);
}

void PieceWriter::FinishOutside(int index, const Outcome& outcome, Publish mode)
{
    EndOutside(index, outcome, &mode);
}

void PieceWriter::EndOutside(int index, const Outcome& outcome, const Publish* mode)
{
    std::unique_lock lock(m_mutex);
    Piece& p = (*m_pieces)[size_t(index)];
    if (!p.outside || !p.busy)
        return; // told twice
    if (!outcome.IsWritten()) {
        // Still this thread's: nothing else touches a busy piece's file.
        lock.unlock();
        p.file.reset();
        lock.lock();
        p.failed = true;
        p.outcome = outcome; // shares the text: no memory taken
    }
    p.busy = false;
    --m_running;
    if (mode && !p.closed && !p.dropped) {
        try {
            m_closed.push_back(index);
            p.closed = true;
            p.mode = *mode;
            ++m_finishing;
        } catch (...) {
            // No room to queue it: the piece fails rather than never finish.
            m_outOfMemory = true;
            p.failed = true;
            p.outcome = PieceResult { PieceResult::Failed, m_noMemory };
            p.dropped = true;
            ++m_finishing;
        }
    }
    if (p.dropped && !p.finished)
        FinishLocked(index);
    ++m_epoch;
    m_done.notify_all();
    m_work.notify_one(); // it may be the next to put in place
    if (mode)
        while (RunPublishJob(lock)) { }
}

int PieceWriter::Pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

bool PieceWriter::IsFinished(int piece) const
{
    std::lock_guard lock(m_mutex);
    return (*m_pieces)[size_t(piece)].finished;
}

PieceWriter::Outcome PieceWriter::Result(int piece) const
{
    std::lock_guard lock(m_mutex);
    return (*m_pieces)[size_t(piece)].outcome;
}
