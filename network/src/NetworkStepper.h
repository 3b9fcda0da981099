#pragma once
// NetworkStepper: runs the network service's update step on the user-interface
// thread only when the login machines have something to do: as soon as an
// event is queued to their machine set (from any thread), and when the
// earliest state time-out is due. An idle client is not woken for them.
//
// Thread contract: made, used and destroyed on the user-interface thread, which
// needs a Qt event dispatcher; the machine set outlives the stepper. The set's
// work listener, which runs on the enqueueing thread, only writes the wake-up
// handle.
#include "util/MachineSet.h"
#include "util/UniqueFd.h"

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace network {

class NetworkStepper {
public:
    // Interval of the polling timer used only when no wake-up handle can be made.
    static constexpr int kFallbackIntervalMs = 50;

    // step: the update step; it runs the set's pass and then calls Rearm. The
    // first step is due at once (it takes what was queued before and starts the
    // start state's time-out).
    NetworkStepper(Util::MachineSet& set, std::function<void()> step);
    NetworkStepper(const NetworkStepper&) = delete;
    NetworkStepper& operator=(const NetworkStepper&) = delete;
    // Clears the set's work listener; no wake-up runs afterwards.
    ~NetworkStepper();

    // After each pass, whoever ran it: waits for the set's next deadline, or
    // for nothing but events when there is none.
    void Rearm();

private:
    void OnWake();

    Util::MachineSet& m_set;
    std::function<void()> m_step;
    Util::UniqueFd m_wake;  // eventfd written by the work listener
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_deadline;  // single shot, at the next time-out
    std::unique_ptr<QTimer> m_fallback;  // only without m_wake
};

}  // namespace network
