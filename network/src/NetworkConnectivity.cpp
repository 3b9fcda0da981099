// The controller's connectivity handlers: the reports of the address watch and
// of the reachability probe become EVT_NETWORK_LOST and EVT_NETWORK_RECOVER.
// They run on the reporter's thread and only enqueue events, start the probe and
// ask the system.
#include "NetworkController.h"
#include "NetworkMachine.h"
#include "NetworkPing.h"

#include "netwatch/ConnectivityCheck.h"
#include "util/Log.h"

namespace network {
namespace {
constexpr const char* kLog = "NetworkLog";
constexpr int kNoAddress = 1;
constexpr int kAddressesChanged = 3;
}  // namespace

void NetworkController::onNotifierConnectState(int state) {
    TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierConnectState | state: " << state
                        << " network lost: " << (m_networkLost.load() ? 1 : 0);
    if (state == 0 || !m_machineSet)
        return;
    if (state == kNoAddress) {
        enqueue("NetworkController::onNotifierConnectState", EVT_NETWORK_LOST, nullptr, 0);
        m_networkLost = true;
    } else if (state == kAddressesChanged) {
        if (m_systemType.load() > 7) {
            // The system's own answer decides at once.
            if (IfNetworkAlive()) {
                TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierConnectState | IfNetworkAlive is alive.";
                enqueue("NetworkController::onNotifierConnectState", EVT_NETWORK_RECOVER, nullptr, 0);
            } else {
                TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierConnectState | IfNetworkAlive is not alive.";
                enqueue("NetworkController::onNotifierConnectState", EVT_NETWORK_LOST, nullptr, 0);
                m_networkLost = true;
            }
        } else {
            // An older system counts a change as a loss until the probe proves the network back.
            if (!m_networkLost.load()) {
                enqueue("NetworkController::onNotifierConnectState", EVT_NETWORK_LOST, nullptr, 0);
                m_networkLost = true;
            }
            if (m_ping)
                m_ping->start();
        }
    }
    TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierConnectState | state: " << state
                        << " network lost: " << (m_networkLost.load() ? 1 : 0);
}

void NetworkController::onNotifierNetworkPing(int code) {
    if (code == 0) {
        TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierNetworkPing | ping succeed";
        enqueue("NetworkController::onNotifierNetworkPing", EVT_NETWORK_RECOVER, nullptr, 0);
        return;
    }
    TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierNetworkPing | ping failed, code : " << code;
    if (IfNetworkAlive()) {
        TVR_LOG_DEBUG(kLog) << "NetworkController::onNotifierNetworkPing | the network is connection.";
        enqueue("NetworkController::onNotifierNetworkPing", EVT_NETWORK_RECOVER, nullptr, 0);
    }
}

bool NetworkController::IfNetworkAlive() {
    TVR_LOG_DEBUG(kLog) << "NetworkController::IfNetworkAlive | 检测网络状况：IfNetworkAlive";
    // Both generations ask the same question here: is there a way out of the
    // machine's own networks (a default route)?
    const bool alive = Util::ConnectivityCheck::hasDefaultRoute();
    if (!alive)
        TVR_LOG_DEBUG(kLog) << "NetworkController::IfNetworkAlive | 不在线";
    return alive;
}

}  // namespace network
