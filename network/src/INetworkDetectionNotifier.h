#pragma once
// How the address watch and the reachability probe report to the controller.
// Both calls arrive on the reporter's own thread.
namespace network {

class INetworkDetectionNotifier {
public:
    // 1: the machine has no address but loopback; 3: it has addresses (after a change).
    virtual void onNotifierConnectState(int state) = 0;
    // 0: the probe reached its destination; anything else: it did not.
    virtual void onNotifierNetworkPing(int code) = 0;

protected:
    ~INetworkDetectionNotifier() = default;
};

}  // namespace network
