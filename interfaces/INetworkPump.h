#pragma once
// "core_networkpump": runs the network service's update step (INetwork::CallUpdate
// of "core_network") on the user-interface thread when the service asks for it,
// instead of on a fixed beat. Registered by the main core, which is loaded
// before the network plug-in and unloaded after it; without it the service is
// stepped only by its callers (the host's idle step).
#include <cstdint>

namespace IAPP_interface {

class INetworkPump {
public:
    virtual ~INetworkPump() = default;

    // Any thread: a step runs soon on the user-interface thread. Several calls
    // before it runs may share one step.
    virtual void WakeNow() = 0;
    // User-interface thread: a step runs once ms milliseconds have passed
    // (0: soon), in place of any earlier such request; ms < 0 cancels it.
    virtual void WakeAfter(int64_t ms) = 0;
};

}  // namespace IAPP_interface
