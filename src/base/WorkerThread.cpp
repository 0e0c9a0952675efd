/*
 * Runs one job at a time on its own thread and counts the cores open to the process. Start first
 * ends the previous job, then gives the new one a fresh stop flag, shared by the thread and the
 * object. Stopping is cooperative: the join lasts until the work looks at its flag and returns.
 */
#include "base/WorkerThread.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include <sched.h>

WorkerThread::~WorkerThread()
{
    Stop();
}

bool WorkerThread::Start(Work work)
{
    Stop();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        m_thread = std::thread([stop, work = std::move(work)] { work(*stop); });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Stored only once the thread exists, so after a failed Start there is no flag to set.
    m_stop = std::move(stop);
    return true;
}

void WorkerThread::RequestStop()
{
    if (m_stop)
        m_stop->store(true);
}

void WorkerThread::Stop()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    m_stop.reset();
}

int WorkerThread::UsableCores()
{
    // The mask may name more CPUs than a cpu_set_t holds on very large
    // machines: ask with a set big enough.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(size_t(cpus));
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size_t(cpus));
        CPU_ZERO_S(bytes, set);
        const bool ok = sched_getaffinity(0, bytes, set) == 0;
        const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok)
            return std::max(1, count);
        // EINVAL means the set was too small for the kernel's mask, so the next size is tried:
        // 1024, 4096, 16384, 65536.
        if (errno != EINVAL)
            break;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}
