#pragma once
// The process-wide map from a server's IP address to the local IP address that
// reached it, shared by every engine. libcurl does not always report the local
// address (a reused connection, an early failure); a transfer then takes the one
// an earlier transfer to the same server learned. Entries are never removed.
// Thread safety: every function takes the cache's own lock.
#include <string>

namespace httpengine {

class AddressCache {
public:
    static void remember(const std::string& serverIp, const std::string& localIp);
    // The local address learned for serverIp; empty when none.
    static std::string lookup(const std::string& serverIp);
};

}  // namespace httpengine
