#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// One piece of work on a thread of its own, which can be asked to stop.
// The work is given a flag that turns true when it should give up; it
// reports back by posting to its owner's thread (QMetaObject::invokeMethod
// with a context object), never by touching the owner directly. Starting
// again, Stop() and the destructor ask the running work to stop and wait
// for it, so the owner outlives every thread it started.
class WorkerThread {
public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False (and nothing runs) when the system gives no thread.
    bool Start(Work work);
    void Stop();
    // Asks the work to stop without waiting for it.
    void RequestStop();

    // Cores this process may run on: its affinity mask (what `nproc` and
    // `taskset` go by), not every core of the machine.
    static int UsableCores();

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
