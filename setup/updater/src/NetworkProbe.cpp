#include "NetworkProbe.h"

#include <fstream>
#include <sstream>
#include <string>

bool HasDefaultRoute() {
    // /proc/net/route: Iface Destination Gateway Flags ... Mask (hexadecimal).
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        const unsigned long f = std::stoul(flags, nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (f & 0x1) && iface != "lo")
            return true;
    }
    // /proc/net/ipv6_route: dest prefix-len src src-len next-hop metric refcnt use flags iface.
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refcnt, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refcnt >> use >> flags >>
              iface))
            continue;
        const unsigned long f = std::stoul(flags, nullptr, 16);
        // RTF_UP, and not a reject route (RTF_REJECT 0x200), which the kernel lists
        // as a default on machines without IPv6.
        if (destination == std::string(32, '0') && prefix == "00" && (f & 0x1) && !(f & 0x200) && iface != "lo")
            return true;
    }
    return false;
}
