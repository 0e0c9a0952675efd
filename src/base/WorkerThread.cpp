#include "base/WorkerThread.h"

#include <system_error>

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
