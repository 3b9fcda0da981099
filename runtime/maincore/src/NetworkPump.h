#pragma once
// The main core's "core_networkpump": runs a step (the network service's update
// step) on the user-interface thread when asked, through that thread's event
// loop: WakeNow writes a wake-up handle that the loop watches, WakeAfter arms a
// single-shot timer. An idle client is not woken while nothing is asked for.
//
// Thread contract: made, used and destroyed on the thread whose loop runs the
// steps (the user-interface thread), which needs a Qt event dispatcher. WakeNow
// may be called from any thread while the pump exists; WakeAfter only on the
// loop's thread.
#include "INetworkPump.h"
#include "util/UniqueFd.h"

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

class NetworkPump : public IAPP_interface::INetworkPump {
public:
    // Interval of the polling timer used only when no wake-up handle can be made.
    static constexpr int kFallbackIntervalMs = 50;

    explicit NetworkPump(std::function<void()> step);
    NetworkPump(const NetworkPump&) = delete;
    NetworkPump& operator=(const NetworkPump&) = delete;
    ~NetworkPump() override;

    void WakeNow() override;
    void WakeAfter(int64_t ms) override;

private:
    void OnReadable();

    std::function<void()> m_step;
    Util::UniqueFd m_wake;  // eventfd; written by WakeNow on any thread
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_deadline;  // single shot, for WakeAfter
    std::unique_ptr<QTimer> m_fallback;  // only without m_wake
};
