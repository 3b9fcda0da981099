#pragma once
// NetworkPing: the owner of the reachability probe. Each start replaces the
// runner (at most one exists) and the runner's report becomes one code through
// OnResult: 0 the destination was reached within the time-out, 1 it was not.
//
// Threads: start and stop may be called from different threads (the address
// watch's and the user-interface thread); a lock keeps them apart. Both block
// until the old runner's thread has ended. OnResult fires on the runner's
// thread, holding its lock.
#include "comm/Delegate.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace StatusPing {
class PingRunner;
}

namespace network {

class NetworkPing {
public:
    using ResultDelegate = Util::Delegate<void(int), Util::PolicyMultiThreaded>;

    static constexpr uint64_t kDefaultTimeoutMs = 5000;

    // The destination of the deployment: the setting "ProbeHost", else the host
    // of "StoreHost" (scheme, port and path dropped).
    static std::string configuredHost();

    // The defaults: the configured destination, 5000 ms, the ICMP echo library
    // of the program folder, port 80 for the TCP fallback.
    NetworkPing();
    NetworkPing(std::string host, uint64_t timeoutMs, std::string icmpLibraryPath, unsigned short tcpPort);
    virtual ~NetworkPing();
    NetworkPing(const NetworkPing&) = delete;
    NetworkPing& operator=(const NetworkPing&) = delete;

    ResultDelegate OnResult;

    void start();
    void stop();

    uint64_t timeout() const { return m_timeout; }

private:
    void stopRunnerLocked();
    void onNotifyPingResult(unsigned long long cost, const std::string& host, StatusPing::PingRunner* runner);

    std::string m_host;
    uint64_t m_timeout;
    std::string m_libraryPath;
    unsigned short m_tcpPort;
    std::mutex m_lock;  // serialises start and stop; guards m_runner
    boost::shared_ptr<StatusPing::PingRunner> m_runner;
};

}  // namespace network
