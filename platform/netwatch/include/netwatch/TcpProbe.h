#pragma once
// A bounded TCP connection attempt, the probe's fallback when ICMP gets no answer.
#include <string>

namespace Util {

class TcpProbe {
public:
    // Resolves host (a name or an address) and connects to its first address at
    // port, waiting at most timeoutMs for the connection; the connection is
    // closed at once. True when it was established. The name look-up itself is
    // bounded by the system resolver's own time-outs.
    static bool connect(const std::string& host, unsigned short port, unsigned timeoutMs);
};

}  // namespace Util
