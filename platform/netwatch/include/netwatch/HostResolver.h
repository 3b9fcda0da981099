#pragma once
// Name look-up for the probe.
#include <cstdint>
#include <string>

namespace Util {

class HostResolver {
public:
    // The first IPv4 address of host (a name or dotted text), in network byte
    // order, as the system resolver gives it; false when there is none. Blocks
    // for as long as the resolver's own time-outs allow.
    static bool firstIPv4(const std::string& host, uint32_t& address);
};

}  // namespace Util
