#pragma once
// What both download engines share: a worker thread that runs until it is
// stopped, the pauses between its passes, and the engine's command queue.
#include "DownloadCommandQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class CDownloadWorker {
public:
    virtual ~CDownloadWorker();
    CDownloadWorker(const CDownloadWorker&) = delete;
    CDownloadWorker& operator=(const CDownloadWorker&) = delete;

    // User-interface thread: appends a copy of the command to the queue and
    // wakes the worker.
    void AddCommand(const DownloadCommand& command);
    // Any thread, also the engine's own threads: ends the worker's current
    // WaitForWake, or the next one when it is not waiting. Only takes the
    // pause's lock for a moment; never calls back.
    void Wake();
    // True while a worker thread was started and not yet stopped (it may
    // have ended on its own).
    bool HasThread() const { return m_thread.joinable(); }
    size_t QueuedCommands() { return m_queue.Size(); }

protected:
    CDownloadWorker() = default;

    // Starts the thread running Run(); false when one is held already.
    bool StartThread();
    // Raises the stop flag, wakes the thread and waits for it without a time
    // limit; false when no thread was held.
    bool StopThread();
    bool IsStopping() const { return m_stop.load(); }
    // The pause between two passes: 1000 ms, cut short by StopThread only.
    void SleepPass();
    using Clock = std::chrono::steady_clock;
    // Worker thread: waits for a Wake() since the last call (true), for
    // StopThread or, when until is given, for that time (false).
    bool WaitForWake(const std::optional<Clock::time_point>& until);

    // The thread's body, on the worker thread.
    virtual void Run() = 0;

    CDownloadCommandQueue m_queue;

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_sleepLock;  // with m_wake: guards m_woken, and orders m_stop with the waits
    std::condition_variable m_wake;
    bool m_woken = false;  // a Wake() the worker has not yet seen
};
