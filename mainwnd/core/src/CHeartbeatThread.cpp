/*
 * Runs a loop that pings the current main-window core once per period until shutdown. The
 * constructor starts it, and the destructor stops and joins it.
 */
#include "CHeartbeatThread.h"

#include "CMainWndCore.h"

#include <chrono>

CHeartbeatThread::CHeartbeatThread(ServiceSource source, unsigned periodMs)
    : m_source(std::move(source)), m_periodMs(periodMs)
{
    if (!isRunning())
        run();
}

CHeartbeatThread::~CHeartbeatThread()
{
    shutdown();
    join();
}

void CHeartbeatThread::shutdown()
{
    {
        // Setting the flag under m_waitLock keeps the loop from missing it between its check and
        // its wait.
        std::lock_guard<std::mutex> hold(m_waitLock);
        Util::ThreadIf::shutdown();
    }
    m_wake.notify_all();
}

void CHeartbeatThread::thread()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_waitLock);
            if (m_wake.wait_for(hold, std::chrono::milliseconds(m_periodMs), [this] { return isShutdown(); }))
                return;
        }
        // Skips the ping when the source yields no core.
        if (boost::shared_ptr<CMainWndCore> core = m_source())
            core->OnPingSession();
    }
}
