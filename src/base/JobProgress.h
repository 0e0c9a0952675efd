#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>

// How far one long job has come, and whether the user asked it to stop.
// Written by the threads doing the work, read by whoever shows it (a
// status bar polls it); every member is safe from any thread. A job whose
// total is 0 does not know how long it will take.
class JobProgress {
public:
    void SetTotal(qint64 total) { m_total.store(total, std::memory_order_relaxed); }
    void SetDone(qint64 done) { m_done.store(done, std::memory_order_relaxed); }
    void Add(qint64 done) { m_done.fetch_add(done, std::memory_order_relaxed); }
    qint64 Total() const { return m_total.load(std::memory_order_relaxed); }
    qint64 Done() const { return m_done.load(std::memory_order_relaxed); }
    // 0 ... 1000, or -1 while the total is unknown.
    int PerMille() const
    {
        const qint64 total = Total();
        if (total <= 0)
            return -1;
        const qint64 done = Done();
        return int(std::clamp<qint64>(done * 1000 / total, 0, 1000));
    }

    void Cancel() { m_cancel.store(true); }
    bool IsCancelled() const { return m_cancel.load(); }
    const std::atomic<bool>& CancelFlag() const { return m_cancel; }

private:
    std::atomic<qint64> m_total { 0 };
    std::atomic<qint64> m_done { 0 };
    std::atomic<bool> m_cancel { false };
};
