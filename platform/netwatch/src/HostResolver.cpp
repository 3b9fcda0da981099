/*
 * Resolves a host to its first IPv4 address by asking getaddrinfo for AF_INET only and walking the
 * result list until an entry carries an address.
 */
#include "netwatch/HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Util {

bool HostResolver::firstIPv4(const std::string& host, uint32_t& address) {
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* it = found; it && !ok; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addr) {
            // The value is copied in network byte order, as sin_addr stores it; on a false return
            // address is left untouched.
            address = reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
            ok = true;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

}  // namespace Util
