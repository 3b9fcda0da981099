#include "RcLoadThread.h"

#include "RcLog.h"

#include <algorithm>
#include <optional>

namespace RcMgr {

namespace {
// OnIdle comes when more than this many ticks passed since the last one.
constexpr uint32_t kIdleEveryMs = 5000;

// True when tick a is at or after tick b on the wrapping tick.
bool notBefore(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) >= 0;
}
}  // namespace

RcLoadThread::RcLoadThread(std::function<uint32_t()> tickMs) : m_tickMs(std::move(tickMs))
{
    RC_LOG_DEBUG << "RcMgr::RcLoadThread::RcLoadThread ctor";
}

RcLoadThread::~RcLoadThread()
{
    RC_LOG_DEBUG << "RcMgr::RcLoadThread::~RcLoadThread dtor";
    shutdown();
}

void RcLoadThread::addTask(bool preload, const boost::shared_ptr<RcLoader>& job)
{
    Util::Lock hold(m_mutex);
    (preload ? m_preloads : m_jobs).push_back(job);
    RC_LOG_TRACE << "RcMgr::RcLoadThread::addTask | add new jobs count: " << m_preloads.size() << "/" << m_jobs.size();
    m_condition.signal();
}

void RcLoadThread::requestIdle(uint32_t delayMs)
{
    Util::Lock hold(m_mutex);
    const uint32_t at = m_tickMs() + delayMs;
    if (m_idleAsked && notBefore(at, m_idleAt))
        return;
    m_idleAsked = true;
    m_idleAt = at;
    m_condition.signal();
}

void RcLoadThread::shutdown()
{
    RC_LOG_DEBUG << "RcMgr::RcLoadThread::shutdown";
    Util::ThreadIf::shutdown();
    {
        Util::Lock hold(m_mutex);
        m_condition.signal();
    }
    join();
}

void RcLoadThread::thread()
{
    if (isShutdown())
        return;
    uint32_t lastIdle = 0;
    {
        // The first pass that finds nothing to do makes an idle call.
        Util::Lock hold(m_mutex);
        if (m_idleAsked)
            m_idleAt = m_tickMs();
    }
    // Under m_mutex: the ticks until the asked-for idle call may be made (0: now),
    // or nothing when none is asked for.
    auto untilIdle = [&]() -> std::optional<uint32_t> {
        if (!m_idleAsked)
            return std::nullopt;
        const uint32_t now = m_tickMs();
        const uint32_t sinceIdle = now - lastIdle;
        const uint32_t allowed = sinceIdle > kIdleEveryMs ? 0 : kIdleEveryMs + 1 - sinceIdle;
        const uint32_t asked = notBefore(now, m_idleAt) ? 0 : m_idleAt - now;
        return std::max(allowed, asked);
    };
    for (;;) {
        std::list<boost::shared_ptr<RcLoader>> jobs;
        boost::shared_ptr<RcLoader> preload;
        bool idle = false;
        {
            Util::Lock hold(m_mutex);
            if (m_jobs.empty() && m_preloads.empty()) {
                // Sleeps until a job, a request or the stop comes, or the asked-for
                // idle call may be made: nothing else can give the thread work.
                const std::optional<uint32_t> wait = untilIdle();
                if (!isShutdown() && !wait)
                    m_condition.wait(m_mutex);
                else if (!isShutdown() && *wait > 0)
                    m_condition.wait(m_mutex, *wait);
                if (isShutdown())
                    return;
            }
            if (m_jobs.empty()) {
                if (!m_preloads.empty()) {
                    preload = m_preloads.front();
                    m_preloads.pop_front();
                }
            } else {
                jobs.swap(m_jobs);
                RC_LOG_TRACE << "RcMgr::RcLoadThread::thread | clear jobs ";
            }
            if (!preload && jobs.empty() && untilIdle() == 0u) {
                idle = true;
                m_idleAsked = false;  // OnIdle asks again for what it needs
            }
        }
        if (preload) {
            RC_LOG_TRACE << "RcMgr::RcLoadThread::thread | preload " << (preload->record ? preload->record->id : 0);
            OnLoadJob(preload.get(), true);
        }
        if (!jobs.empty()) {
            RC_LOG_TRACE << "RcMgr::RcLoadThread::thread | start to run job count: " << jobs.size();
            for (auto& job : jobs) {
                OnLoadJob(job.get(), false);
                job.reset();  // its record may be forgotten from now on
            }
            RC_LOG_TRACE << "RcMgr::RcLoadThread::thread | end jobs";
        }
        if (idle) {
            OnIdle();
            lastIdle = m_tickMs();
        }
        jobs.clear();
        preload.reset();
        if (isShutdown())
            return;
    }
}

}  // namespace RcMgr
