#pragma once
// The machine's own IP addresses, from its network interfaces.
#include <string>
#include <vector>

namespace Util {

class LocalAddresses {
public:
    // The addresses of every interface that is up and running, in the order the
    // system lists them: IPv4 as dotted text, IPv6 in its compressed form. Left
    // out: loopback interfaces and addresses (127.0.0.0/8, ::1) and IPv6
    // link-local addresses (fe80::/10), which every running interface has and
    // which reach no other network. Empty when the list cannot be read.
    static std::vector<std::string> list();
};

}  // namespace Util
