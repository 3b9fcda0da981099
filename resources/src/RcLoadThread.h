#pragma once
// The one worker thread of the resource manager. It takes load jobs out of its two
// lists and calls OnLoadJob for each: all ordinary jobs of a pass in the order
// they came, or, when there are none, one preload. When it finds nothing to do it
// calls OnIdle, at most once every 5 seconds. Between jobs it sleeps on its
// condition until a job or the stop arrives or the next idle call is due, so an
// idle client's load thread wakes once every 5 seconds and no more.
//
// Bind OnLoadJob and OnIdle before run() and unbind them only after shutdown():
// they are single-threaded delegates that the thread fires without a lock.
// addTask may be called from any thread; the delegates' targets may call it.
#include "CachedRcInfo.h"
#include "comm/Delegate.h"
#include "util/Thread.h"

#include <functional>
#include <list>

namespace RcMgr {

class RcLoadThread : public Util::ThreadIf {
public:
    // tickMs: a wrapping 32-bit millisecond tick (the idle cadence); the thread
    // sleeps in real milliseconds until the tick says the idle call is due.
    explicit RcLoadThread(std::function<uint32_t()> tickMs);
    // Shuts the thread down and joins it; jobs still queued are dropped.
    ~RcLoadThread() override;

    // Queues a job (preload: to the preload list) and wakes the thread.
    void addTask(bool preload, const boost::shared_ptr<RcLoader>& job);
    // Raises the stop flag, wakes the thread and joins it. A batch under way
    // finishes first. Not from the thread itself.
    void shutdown() override;

    Util::Delegate<void(RcLoader* job, bool preload)> OnLoadJob;
    Util::Delegate<void()> OnIdle;

protected:
    void thread() override;

private:
    std::list<boost::shared_ptr<RcLoader>> m_jobs;      // under m_mutex
    std::list<boost::shared_ptr<RcLoader>> m_preloads;  // under m_mutex
    Util::Mutex m_mutex;
    Util::Condition m_condition;
    std::function<uint32_t()> m_tickMs;
};

}  // namespace RcMgr
