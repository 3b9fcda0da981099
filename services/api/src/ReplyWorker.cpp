/*
 * Runs posted jobs one after another, oldest first, on a thread of its own. Post appends to the
 * shared queue under the lock and wakes the thread. Run takes the whole queue at each wake-up and
 * runs it with the lock released. Once the destructor sets finishing, Post refuses and Run returns
 * when the queue is empty. Drain relies on that order: its marker job runs only after every job
 * posted before it.
 */
#include "ReplyWorker.h"

#include "util/Thread.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace tolvaren {

struct ReplyWorker::State {
    std::mutex lock;  // guards jobs and finishing
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;  // oldest first
    bool finishing = false;
};

ReplyWorker::ReplyWorker() : m_state(std::make_shared<State>()) {
    // The lambda holds its own reference to State, so the queue and lock outlive the worker when
    // the worker is destroyed from inside a job.
    m_thread = Util::startThread([state = m_state] { Run(state); }, "ReplyWorker");
    m_threadId = m_thread.get_id();
}

ReplyWorker::~ReplyWorker() {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->finishing = true;
    }
    m_state->wake.notify_all();
    // A thread cannot join itself, so when the last owner lets go inside a job the thread is
    // detached and ends on its own once the queue is empty.
    if (OnReplyThread())
        m_thread.detach();  // the thread ends after the job it is in
    else
        m_thread.join();
}

bool ReplyWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->finishing)
            return false;
        m_state->jobs.push_back(std::move(job));
    }
    m_state->wake.notify_one();
    return true;
}

void ReplyWorker::Drain() {
    if (OnReplyThread())
        return;
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    // A refused post means the marker never runs, so the wait is skipped rather than blocking
    // forever.
    if (Post([&done] { done.set_value(); }))
        ran.wait();
}

void ReplyWorker::Run(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        state->wake.wait(hold, [&] { return state->finishing || !state->jobs.empty(); });
        if (state->jobs.empty())
            return;  // finishing, and nothing left
        // Everything queued now runs in this wake-up, without the lock.
        std::deque<std::function<void()>> batch;
        // Swapping leaves the shared queue empty, so jobs posted while this batch runs wait for
        // the next pass of the loop.
        batch.swap(state->jobs);
        hold.unlock();
        for (std::function<void()>& job : batch)
            job();
        batch.clear();
        hold.lock();
    }
}

}  // namespace tolvaren
