/*
 * Runs one game launch on its own thread: starts the program in its folder, records the start,
 * waits on a process-group watch, then reports play time or checks a set-up result. Stop and the
 * thread share the shutdown flag and m_watchLock, so a watch made after Stop is stopped at once.
 */
#include "CGameTask.h"

#include "LibraryLog.h"
#include "library/CGameManager.h"

#include <cstring>

CGameTask::CGameTask(CGameManager& manager, GameLaunch launch) : m_manager(manager), m_launch(std::move(launch)) {}

CGameTask::~CGameTask()
{
    // Stop before join, so the thread's wait ends and join returns.
    Stop();
    join();
}

void CGameTask::OnProcess()
{
    run();
}

void CGameTask::Stop()
{
    // The flag is set before the lock, so the thread either finds it when it makes the watch or
    // has its watch stopped here.
    shutdown();
    Util::Lock hold(m_watchLock);
    if (m_watch)
        m_watch->Stop();
}

void CGameTask::thread()
{
    // Marks the task finished on every return path.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = true; }
    } done{m_finished};

    const std::string& program = m_launch.program;
    // The working folder is the program's own folder.
    const size_t slash = program.rfind('/');
    // "/opt/g/run" gives "/opt/g"; "/run" gives "/".
    const std::string folder = slash == std::string::npos ? program : program.substr(0, slash == 0 ? 1 : slash);
    std::string error;
    const pid_t pid = program.empty() ? -1 : Platform::GameProcess::Launch(program, m_launch.args, folder, &error);
    if (pid <= 0) {
        LIB_LOG(Util::Log::Err) << "CGameTask::thread Create Process error code:" << (program.empty() ? "no program" : error);
        const bool purchased = m_launch.kind == GAME_LIST_PURCHASED || m_launch.kind == GAME_LIST_RECENT_PURCHASED;
        // The second argument is true when a program was given but failed to start.
        if (purchased && m_launch.status == GAME_STATUS_INSTALLING && !isShutdown())
            m_manager.SetupNotStarted(m_launch.gameId, !program.empty());
        return;
    }
    {
        Util::Lock hold(m_watchLock);
        m_watch = std::make_unique<Platform::ProcessGroupWatch>(pid);
        // Stop ran before the watch existed.
        if (isShutdown())
            m_watch->Stop();
    }
    IGameHost& host = m_manager.Host();
    const int64_t start = host.Now();
    const bool local = m_launch.kind == GAME_LIST_LOCAL || m_launch.kind == GAME_LIST_RECENT_LOCAL;
    if (local) {
        m_manager.SetLocalPlayTime(m_launch.key, start);
        if (m_launch.kind == GAME_LIST_LOCAL) {
            // The recently played list belongs to the user-interface thread.
            CGameManager* manager = &m_manager;
            const std::string key = m_launch.key;
            // The lambda copies the manager pointer and key, not this task.
            m_manager.OnUi([manager, key] {
                LocalGameRecord recent;
                std::strncpy(recent.exepath, key.c_str(), sizeof recent.exepath - 1);
                manager->AddLocalGame(GAME_LIST_RECENT_LOCAL, recent);
            });
        }
    } else if (m_launch.status == GAME_STATUS_ACTIVE) {
        m_manager.SetLastPlayTime(m_launch.gameId, start);
        // Duration 0 at start; the end report below sends the elapsed time.
        host.ReportPlayTime(m_launch.userId, m_launch.gameId, start, 0);
    }

    // Until the program and whatever it started in its group have ended.
    if (!m_watch->Wait() || isShutdown())
        return;

    if (local)
        return;
    if (m_launch.status == GAME_STATUS_ACTIVE)
        host.ReportPlayTime(m_launch.userId, m_launch.gameId, start, host.Now() - start);
    else if (m_launch.status == GAME_STATUS_INSTALLING)
        m_manager.CheckSetupResult(m_launch.gameId);
}
