#include "CGameTaskMgr.h"

#include "CGameTask.h"
#include "LibraryLog.h"

#include <exception>

CGameTaskMgr::CGameTaskMgr(std::function<void(std::unique_ptr<CGameTask>)> start) : m_start(std::move(start))
{
    run();
}

CGameTaskMgr::~CGameTaskMgr()
{
    shutdown();
    {
        Util::Lock hold(m_lock);
        m_cond.signal();
    }
    join();
    // Launches still waiting are discarded unstarted.
    m_GameProcessList.clear();
}

void CGameTaskMgr::AddTask(std::unique_ptr<CGameTask> task)
{
    if (!task)
        return;
    Util::Lock hold(m_lock);
    m_GameProcessList.push_back(std::move(task));
    m_cond.signal();
}

void CGameTaskMgr::thread()
{
    while (!isShutdown()) {
        Util::Lock hold(m_lock);
        try {
            std::unique_ptr<CGameTask> job;
            if (!m_GameProcessList.empty()) {
                job = std::move(m_GameProcessList.front());
                m_GameProcessList.pop_front();
                LIB_LOG(Util::Log::Debug) << "CGameTaskMgr::thread | m_GameProcessList is not empty();";
            } else {
                // Sleeps until a task or the stop comes. The stop flag is raised
                // before the destructor signals under m_lock, so looking at it
                // here, under m_lock, cannot miss that signal.
                if (!isShutdown())
                    m_cond.wait(m_lock);
                if (isShutdown())
                    return;
            }
            if (job) {
                LIB_LOG(Util::Log::Debug) << "CGameTaskMgr::thread | job->OnProcess();";
                m_start(std::move(job));
            }
        } catch (const std::exception& e) {
            LIB_LOG(Util::Log::Debug) << "data exception:" << e.what();
        } catch (...) {
            LIB_LOG(Util::Log::Err) << "database exception";
        }
    }
}
