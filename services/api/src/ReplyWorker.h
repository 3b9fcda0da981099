#pragma once
// The service object's reply thread: parses reply texts and fires the ITolvaren
// delegates, one job after the other in the order they were posted, so that a
// reply that takes long to parse never holds up the HTTP engine's driver thread
// (and with it every other transfer). A request's result and its release are
// posted in that order by the driver thread, so they reach listeners in that
// order too.
//
// Threads: Post and Drain on any thread; the jobs run on the reply thread. The
// thread lives as long as the worker; the destructor runs what is still queued
// first.
#include <functional>
#include <memory>
#include <thread>

namespace tolvaren {

class ReplyWorker {
public:
    ReplyWorker();
    ~ReplyWorker();
    ReplyWorker(const ReplyWorker&) = delete;
    ReplyWorker& operator=(const ReplyWorker&) = delete;

    // Queues job; false once the worker is going (the job is then not run).
    bool Post(std::function<void()> job);
    // Returns once every job posted before the call has run. On the reply thread
    // itself (a listener inside a job) it returns at once.
    void Drain();
    bool OnReplyThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    // Shared with the thread, so that a thread the last owner let go of from
    // inside one of its own jobs still has its queue.
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::thread::id m_threadId;
};

}  // namespace tolvaren
