#pragma once
// Whether the machine considers itself online.
namespace Util {

class ConnectivityCheck {
public:
    // True when the main routing table holds a default route (IPv4 or IPv6):
    // the machine has a way out of its own networks. Asks the kernel's routing
    // socket; false when it cannot be asked. Blocks at most about a second.
    static bool hasDefaultRoute();
};

}  // namespace Util
