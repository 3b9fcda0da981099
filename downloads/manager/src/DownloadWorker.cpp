/*
 * Each engine has one worker thread: StartThread launches Run, Wake and StopThread signal it
 * through one mutex and condition variable, and WaitForWake consumes each wake.
 */
#include "DownloadWorker.h"
#include "util/Thread.h"

#include <chrono>

CDownloadWorker::~CDownloadWorker() {
    // A derived worker stops its thread in its own destructor; this is the last resort.
    StopThread();
}

bool CDownloadWorker::StartThread() {
    // A thread that ended on its own stays joinable, so no new one starts until StopThread joins
    // it.
    if (m_thread.joinable())
        return false;
    m_stop = false;
    try {
        m_thread = Util::startThread([this] { Run(); }, Util::threadNameOf(typeid(*this)));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CDownloadWorker::StopThread() {
    if (!m_thread.joinable())
        return false;
    {
        // Setting m_stop under the sleep lock keeps a waiter from missing it between its check and
        // its wait.
        std::lock_guard<std::mutex> guard(m_sleepLock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_stop = false;
    return true;
}

void CDownloadWorker::AddCommand(const DownloadCommand& command) {
    m_queue.Append(command);
    Wake();
}

void CDownloadWorker::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_sleepLock);
        m_woken = true;
    }
    m_wake.notify_all();
}

bool CDownloadWorker::WaitForWake(const std::optional<Clock::time_point>& until) {
    std::unique_lock<std::mutex> guard(m_sleepLock);
    const auto ready = [this] { return m_woken || m_stop.load(); };
    if (until)
        m_wake.wait_until(guard, *until, ready);
    else
        m_wake.wait(guard, ready);
    // A Wake that came before the wait still counts once, because the flag is read and cleared
    // under the lock.
    const bool woken = m_woken;
    m_woken = false;
    return woken;
}

void CDownloadWorker::SleepPass() {
    std::unique_lock<std::mutex> guard(m_sleepLock);
    m_wake.wait_for(guard, std::chrono::milliseconds(1000), [this] { return m_stop.load(); });
}
