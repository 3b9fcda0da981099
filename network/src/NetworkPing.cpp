/*
 * Reduces a configured address to a bare host and wraps one PingRunner at a time. start replaces
 * any runner under the lock, and stop tears it down. Each runner result becomes 0 or 1 by
 * comparing its cost with the time-out.
 */
#include "NetworkPing.h"

#include "PingRunner.h"

#include "netwatch/IcmpLibrary.h"
#include "util/Log.h"
#include "util/Settings.h"

#include <boost/make_shared.hpp>

namespace network {
namespace {
constexpr const char* kLog = "NetworkLog";

// "https://[::1]:8443/x" -> "::1"; "store.example:80" -> "store.example".
std::string HostOf(std::string value) {
    const auto scheme = value.find("://");
    if (scheme != std::string::npos)
        value.erase(0, scheme + 3);
    const auto slash = value.find('/');
    if (slash != std::string::npos)
        value.resize(slash);
    // A bracketed address yields what lies between the brackets, or an empty host if the closing
    // bracket is missing.
    if (!value.empty() && value[0] == '[') {
        const auto close = value.find(']');
        return close == std::string::npos ? std::string() : value.substr(1, close - 1);
    }
    const auto colon = value.find(':');
    // The port is cut only when there is exactly one colon, so a bare IPv6 address such as
    // "fe80::1" stays whole.
    if (colon != std::string::npos && value.find(':', colon + 1) == std::string::npos)
        value.resize(colon);
    return value;
}

}  // namespace

std::string NetworkPing::configuredHost() {
    const std::string probe = Util::Settings::Get("ProbeHost");
    // An empty ProbeHost falls back to StoreHost; either value goes through HostOf.
    return HostOf(probe.empty() ? Util::Settings::Get("StoreHost") : probe);
}

NetworkPing::NetworkPing() : NetworkPing(configuredHost(), kDefaultTimeoutMs, Util::IcmpLibrary::defaultPath(), 80) {}

NetworkPing::NetworkPing(std::string host, uint64_t timeoutMs, std::string icmpLibraryPath, unsigned short tcpPort)
    : m_host(std::move(host)), m_timeout(timeoutMs), m_libraryPath(std::move(icmpLibraryPath)), m_tcpPort(tcpPort) {}

NetworkPing::~NetworkPing() { stop(); }

// The caller holds m_lock. Joining before unsubscribing and resetting means no result from the old
// runner arrives after it is gone.
void NetworkPing::stopRunnerLocked() {
    if (!m_runner)
        return;
    m_runner->shutdown();
    m_runner->join();
    m_runner->OnResult -= Util::MakeDelegate(this, &NetworkPing::onNotifyPingResult);
    m_runner.reset();
}

void NetworkPing::start() {
    TVR_LOG_DEBUG(kLog) << "NetworkPing::start | Time out :" << m_timeout;
    std::lock_guard<std::mutex> hold(m_lock);
    stopRunnerLocked();
    m_runner = boost::make_shared<StatusPing::PingRunner>(m_host, m_timeout, m_libraryPath, m_tcpPort);
    // Subscribed before run so that the runner's first result is not missed.
    m_runner->OnResult += Util::MakeDelegate(this, &NetworkPing::onNotifyPingResult);
    m_runner->run();
}

void NetworkPing::stop() {
    TVR_LOG_DEBUG(kLog) << "NetworkPing::stop";
    std::lock_guard<std::mutex> hold(m_lock);
    stopRunnerLocked();
}

void NetworkPing::onNotifyPingResult(unsigned long long cost, const std::string& host,
                                     StatusPing::PingRunner* /*runner*/) {
    TVR_LOG_DEBUG(kLog) << "NetworkPing::onNotifyPingResult | totalCost : " << cost << "| host : " << host;
    // With the default 5000 ms, a cost of 5000 or more, or an empty host, gives 1; a cost of 120
    // with a host gives 0.
    const bool failed = cost >= m_timeout || host.empty();
    OnResult(failed ? 1 : 0);
}

}  // namespace network
