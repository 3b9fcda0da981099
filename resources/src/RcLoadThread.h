#pragma once
// The one worker thread of the resource manager. It takes load jobs out of its two
// lists and calls OnLoadJob for each: all ordinary jobs of a pass in the order
// they came, or, when there are none, one preload. When it finds nothing to do
// and an idle call is due it calls OnIdle, at most once every 5 seconds. An idle
// call is due on the first pass and then only when asked for (requestIdle): the
// controller asks for one when a record can next expire or its clean is due.
// Between jobs it sleeps on its condition until a job, the stop or the asked-for
// idle call comes, and without a time limit when none is asked for, so an idle
// client's load thread does not wake at all.
//
// Bind OnLoadJob and OnIdle before run() and unbind them only after shutdown():
// they are single-threaded delegates that the thread fires without a lock.
// addTask and requestIdle may be called from any thread; the delegates' targets
// may call them.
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
    // Asks for an idle call delayMs from now (on the tick), or sooner when one is
    // asked for sooner already; still no sooner than 5 s after the last one. The
    // thread forgets the request when it makes the call.
    void requestIdle(uint32_t delayMs);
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
    // The asked-for idle call (under m_mutex): whether there is one, and its tick.
    bool m_idleAsked = true;
    uint32_t m_idleAt = 0;
};

}  // namespace RcMgr
