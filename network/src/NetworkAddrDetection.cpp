/*
 * Runs the address watch on a thread of its own. openDetection starts the thread unless it is
 * running; shutdownDetection, which the destructor also calls, signals m_stop, flags the thread to
 * end and joins it. Each pass waits for a change report from the system, waits one more second on
 * m_stop, discards what was reported meanwhile, lists the addresses and reports 1 or 3 to the
 * notifier.
 */
#include "NetworkAddrDetection.h"

#include "INetworkDetectionNotifier.h"

#include "netwatch/AddressChangeWatch.h"
#include "netwatch/LocalAddresses.h"
#include "util/Log.h"

namespace network {
namespace {
constexpr const char* kLog = "NetworkLog";
// A stop signalled during this second ends the thread with no report.
constexpr int kSettleMs = 1000;
}  // namespace

NetworkAddrDetection::NetworkAddrDetection(INetworkDetectionNotifier* notifier) : m_notifier(notifier) {
    TVR_LOG_DEBUG(kLog) << "NetworkAddrDetection::NetworkAddrDetection ctor";
}

NetworkAddrDetection::~NetworkAddrDetection() {
    TVR_LOG_DEBUG(kLog) << " Enter NetworkAddrDetection::~NetworkAddrDetection dtor";
    shutdownDetection();
    TVR_LOG_DEBUG(kLog) << " Exit NetworkAddrDetection::~NetworkAddrDetection dtor";
}

void NetworkAddrDetection::openDetection() {
    TVR_LOG_DEBUG(kLog) << "NetworkAddrDetection::openDetection | isrunning: " << (isRunning() ? 1 : 0);
    if (isRunning())
        return;
    join();  // a thread that ended on its own is collected before a new one starts
    run();
}

void NetworkAddrDetection::shutdownDetection() {
    TVR_LOG_DEBUG(kLog) << "NetworkAddrDetection::shutdownDetection | with joining";
    // The stop event is signalled first because it is what wakes a thread blocked in waitForChange
    // or in the settle wait.
    m_stop.signal();
    shutdown();
    join();
}

// Joins with commas and no spaces; an empty list gives an empty string.
std::string NetworkAddrDetection::joinList(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& a : list) {
        if (!out.empty())
            out += ',';
        out += a;
    }
    return out;
}

void NetworkAddrDetection::thread() {
    // With no notifier the thread ends at once; a watch that failed to open ends it after logging,
    // also with no report.
    if (!m_notifier)
        return;
    // Subscribe before taking the first list, so no change falls between the two.
    Util::AddressChangeWatch watch;
    std::vector<std::string> last = Util::LocalAddresses::list();
    if (!watch.isOpen()) {
        TVR_LOG_ERR(kLog) << "NetworkAddrDetection::thread | NotifyAddrChange error " << watch.error();
        return;
    }
    while (!isShutdown()) {
        const auto wake = watch.waitForChange(m_stop);
        if (wake == Util::AddressChangeWatch::Wake::Stopped)
            return;
        if (wake == Util::AddressChangeWatch::Wake::Failed) {
            TVR_LOG_ERR(kLog) << "NetworkAddrDetection::thread | NotifyAddrChange error " << watch.error();
            return;
        }
        if (m_stop.wait(kSettleMs))
            return;
        // Changes of the last second are covered by this report.
        watch.discardPending();
        const std::vector<std::string> now = Util::LocalAddresses::list();
        TVR_LOG_DEBUG(kLog) << "NetworkAddrDetection::thread | Last IP addresses: [" << joinList(last)
                            << "] | New IP Addresses: [" << joinList(now) << "]";
        // last serves only the log: a report goes out after every change, even when the list comes
        // back the same.
        const int state = now.empty() ? 1 : 3;
        TVR_LOG_DEBUG(kLog) << "NetworkAddrDetection::thread | address: [" << joinList(now)
                            << (state == 1 ? "] unconnected flag=" : "] changed flag=") << 0;
        last = now;
        m_notifier->onNotifierConnectState(state);
    }
}

}  // namespace network
