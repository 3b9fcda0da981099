/*
 * Lists, as text, the IPv4 and IPv6 addresses of interfaces that are up and running. It leaves out
 * loopback interfaces, 127/8, IPv6 loopback and link-local addresses, and every other address
 * family. It returns an empty list when getifaddrs fails.
 */
#include "netwatch/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace Util {

std::vector<std::string> LocalAddresses::list() {
    std::vector<std::string> out;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return out;
    for (const ifaddrs* it = all; it; it = it->ifa_next) {
        if (!it->ifa_addr || (it->ifa_flags & IFF_LOOPBACK) || !(it->ifa_flags & IFF_UP) ||
            !(it->ifa_flags & IFF_RUNNING))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (it->ifa_addr->sa_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            if ((ntohl(sin->sin_addr.s_addr) >> 24) == 127)
                continue;
            if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
                continue;
        } else if (it->ifa_addr->sa_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr) || IN6_IS_ADDR_LINKLOCAL(&sin6->sin6_addr))
                continue;
            if (!::inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text))
                continue;
        } else {
            continue;
        }
        out.emplace_back(text);
    }
    ::freeifaddrs(all);
    return out;
}

}  // namespace Util
