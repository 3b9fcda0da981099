#pragma once
// The session heartbeat: pings the platform once per period, the first time one
// period after it starts (the session's start pings by itself: a ping of the
// heartbeat at once would be the same request while that one runs, which the
// service refuses as a duplicate), until it is stopped. Its own thread only takes a copy of the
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
