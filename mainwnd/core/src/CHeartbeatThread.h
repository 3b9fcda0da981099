#pragma once
// The session heartbeat: pings the platform as soon as it starts and then once
// per period until it is stopped. Its own thread only takes a copy of the
// service pointer and calls OnPingSession, which reads what the user-interface
// thread copied under the service's request lock.
#include "util/Thread.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>

class CMainWndCore;

class CHeartbeatThread : public Util::ThreadIf {
public:
    // The service as it is at each beat (may be empty).
    using ServiceSource = std::function<boost::shared_ptr<CMainWndCore>()>;

    // Starts the thread at once.
    CHeartbeatThread(ServiceSource source, unsigned periodMs);
    // Stops and joins: a ping in progress completes, no ping starts afterwards.
    ~CHeartbeatThread() override;

    void shutdown() override;

protected:
    void thread() override;

private:
    ServiceSource m_source;
    const unsigned m_periodMs;
    // Guards nothing but the wake-up of the pause; the stop flag is the base's.
    std::mutex m_waitLock;
    std::condition_variable m_wake;
};
