/*
 * Splits a configured chat server string into host and port, and tells whether a host names the
 * loopback interface, working on the text alone without any name look-up.
 */
#include "ChatServerAddress.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>

namespace ChatServerAddress {

void Split(const std::string& server, std::string& host, int& port) {
    host = server;
    port = -1;
    const auto colon = server.rfind(':');
    // More than one colon (an IPv6 literal such as "::1") leaves the whole string as the host.
    if (colon == std::string::npos || server.find(':') != colon)
        return;
    char* end = nullptr;
    const long p = std::strtol(server.c_str() + colon + 1, &end, 10);
    // Trailing text or a port outside 1..65535 keeps the whole string as host, so "chat:80x" gives
    // port -1.
    if (end && *end == '\0' && p > 0 && p < 65536) {
        host = server.substr(0, colon);
        port = static_cast<int>(p);
    }
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace ChatServerAddress
