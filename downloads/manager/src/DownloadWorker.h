#pragma once
// What both download engines share: a worker thread that makes one pass a
// second until it is stopped, and the engine's command queue.
#include "DownloadCommandQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CDownloadWorker {
public:
    virtual ~CDownloadWorker();
    CDownloadWorker(const CDownloadWorker&) = delete;
    CDownloadWorker& operator=(const CDownloadWorker&) = delete;

    // User-interface thread: appends a copy of the command to the queue.
    void AddCommand(const DownloadCommand& command) { m_queue.Append(command); }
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
    // The pause between two passes: 1000 ms, cut short by StopThread.
    void SleepPass();

    // The thread's body, on the worker thread.
    virtual void Run() = 0;

    CDownloadCommandQueue m_queue;

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_sleepLock;  // with m_wake: lets StopThread end a pause early
    std::condition_variable m_wake;
};
