#include "DownloadWorker.h"
#include "util/Thread.h"

#include <chrono>

CDownloadWorker::~CDownloadWorker() {
    // A derived worker stops its thread in its own destructor; this is the last resort.
    StopThread();
}

bool CDownloadWorker::StartThread() {
    if (m_thread.joinable())
        return false;
    m_stop = false;
    try {
        m_thread = Util::startThread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CDownloadWorker::StopThread() {
    if (!m_thread.joinable())
        return false;
    {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_stop = false;
    return true;
}

void CDownloadWorker::SleepPass() {
    std::unique_lock<std::mutex> guard(m_sleepLock);
    m_wake.wait_for(guard, std::chrono::milliseconds(1000), [this] { return m_stop.load(); });
}
