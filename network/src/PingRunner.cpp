/*
 * Runs a single reachability probe on its own thread and reports it once through OnResult. When
 * the ICMP library loads, an echo reply or a successful TCP connection reports timeout minus one
 * with the host; neither reports 0 with an empty host. Without the library, a raw-socket pinger
 * runs on m_io and reports the average cost per sent echo. An exception during that probe reports
 * 0 with an empty host.
 */
#include "PingRunner.h"

#include "WinPing.h"

#include "netwatch/IcmpPinger.h"
#include "netwatch/TcpProbe.h"
#include "util/Log.h"

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <exception>
#include <functional>

namespace StatusPing {
namespace {
constexpr const char* kLog = "PingRunner";
}

PingRunner::PingRunner(std::string host, uint64_t timeoutMs, std::string icmpLibraryPath, unsigned short tcpPort)
    : m_host(std::move(host)), m_timeout(timeoutMs), m_libraryPath(std::move(icmpLibraryPath)), m_tcpPort(tcpPort) {}

// Stops m_io and joins before the members the thread uses are destroyed.
PingRunner::~PingRunner() {
    shutdown();
    join();
}

void PingRunner::shutdown() {
    m_io.stop();
    Util::ThreadIf::shutdown();
}

void PingRunner::report(unsigned long long cost, const std::string& host) { OnResult(cost, host, this); }

void PingRunner::onPingerResult(unsigned long long total, unsigned short sent) {
    // Average per echo, for example 120 ms over 4 echoes gives 30. With none sent, the total is
    // reported as it is, which avoids dividing by zero.
    report(sent ? total / sent : total, m_host);
}

void PingRunner::thread() {
    network::WinPing winPing(m_libraryPath);
    if (winPing.valid()) {
        TVR_LOG_DEBUG(kLog) << "StatusPing::PingRunner::thread | winping valied. Dest host : " << m_host;
        unsigned lastError = 0;
        // The request's payload size is the host name's length.
        int result = winPing.Ping(m_host, static_cast<unsigned>(m_host.size()), static_cast<unsigned>(m_timeout),
                                  lastError);
        if (result == 3) {
            report(m_timeout - 1, m_host);
        } else {
            // The destination may drop ICMP and still take connections.
            const unsigned bound = static_cast<unsigned>(std::min<uint64_t>(m_timeout, kTcpTimeoutMs));
            if (Util::TcpProbe::connect(m_host, m_tcpPort, bound))
                result = 3;
            if (result == 3)
                report(m_timeout - 1, m_host);
            else
                report(0, std::string());
        }
        TVR_LOG_DEBUG(kLog) << "StatusPing::PingRunner::thread | WinPing::PingResult : " << result
                            << " | last error : " << lastError;
        return;
    }

    TVR_LOG_DEBUG(kLog) << "StatusPing::PingRunner::thread | Dest host :" << m_host << " | Time Out : " << m_timeout;
    try {
        IcmpPinger pinger(m_io, m_host, m_timeout);
        pinger.OnResult.set(std::bind_front(&PingRunner::onPingerResult, this));
        // Skips the run when shutdown came before the pinger was set up.
        if (!isShutdown())
            m_io.run();
        // Detached before the pinger, which calls back into this runner, goes out of scope.
        pinger.OnResult.clear();
        m_io.stop();
    } catch (const std::exception& e) {
        TVR_LOG_ERR(kLog) << "StatusPing::PingRunner::thread | Exception: " << e.what();
        if (const auto* se = dynamic_cast<const boost::system::system_error*>(&e))
            TVR_LOG_ERR(kLog) << "StatusPing::PingRunner::thread | Exception Code: " << se->code().value();
        report(0, std::string());
    }
}

}  // namespace StatusPing
