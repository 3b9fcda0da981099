/*
 * Answers hasDefaultRoute by asking the kernel for a dump of every route over a fresh netlink
 * socket and scanning the replies for one with prefix length 0, unicast type and the main table. A
 * one-second receive time-out bounds each wait for the next batch. Any failure to open, send or
 * receive ends the scan, and the answer is whatever was found so far.
 */
#include "netwatch/ConnectivityCheck.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Util {
namespace {

// The table a route belongs to: RTA_TABLE when present (tables above 255), else rtm_table.
unsigned RouteTable(const rtmsg* rt, int len) {
    // RTA_TABLE carries the table as a 32-bit number, which the one-byte rtm_table cannot hold
    // above 255; when present it replaces rtm_table, and the last such attribute wins.
    unsigned table = rt->rtm_table;
    for (auto* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t))
            std::memcpy(&table, RTA_DATA(a), sizeof(uint32_t));
    return table;
}

}  // namespace

bool ConnectivityCheck::hasDefaultRoute() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    // After a second with nothing to read, recv fails and the loop below ends.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    struct {
        nlmsghdr header;
        rtmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    // NLM_F_DUMP with AF_UNSPEC asks for the routes of every family, IPv4 and IPv6 together, in
    // one request.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return false;
    }

    bool found = false;
    bool done = false;
    alignas(nlmsghdr) char buffer[32768];
    while (!done) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A time-out, an error or a closed socket stops reading; routes already matched still
        // count.
        if (n <= 0)
            break;
        int len = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            // NLMSG_DONE ends the dump, and an NLMSG_ERROR reply also ends it, leaving found as it
            // stands.
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWROUTE)
                continue;
            const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
            const int payload = static_cast<int>(RTM_PAYLOAD(h));
            // A destination length of 0 makes it a default route, and the unicast check leaves out
            // other route types such as blackhole defaults.
            if (rt->rtm_dst_len == 0 && rt->rtm_type == RTN_UNICAST && RouteTable(rt, payload) == RT_TABLE_MAIN)
                found = true;
        }
    }
    ::close(fd);
    return found;
}

}  // namespace Util
