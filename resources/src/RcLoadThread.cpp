#include "RcLoadThread.h"

#include "RcLog.h"

namespace RcMgr {

namespace {
// OnIdle comes when more than this many ticks passed since the last one.
constexpr uint32_t kIdleEveryMs = 5000;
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
    for (;;) {
        std::list<boost::shared_ptr<RcLoader>> jobs;
        boost::shared_ptr<RcLoader> preload;
        {
            Util::Lock hold(m_mutex);
            if (m_jobs.empty() && m_preloads.empty()) {
                // Sleeps until a job or the stop comes, or the idle call is due:
                // nothing else can give the thread work.
                const uint32_t sinceIdle = static_cast<uint32_t>(m_tickMs() - lastIdle);
                if (!isShutdown() && sinceIdle <= kIdleEveryMs)
                    m_condition.wait(m_mutex, kIdleEveryMs + 1 - sinceIdle);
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
        if (!preload && jobs.empty()) {
            if (static_cast<uint32_t>(m_tickMs() - lastIdle) > kIdleEveryMs) {
                OnIdle();
                lastIdle = m_tickMs();
            }
        }
        jobs.clear();
        preload.reset();
        if (isShutdown())
            return;
    }
}

}  // namespace RcMgr
