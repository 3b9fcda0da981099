/*
 * Subscribes a nonblocking netlink route socket to link, IPv4 and IPv6 address, and route groups
 * in the constructor, so changes queue in the socket until they are read. waitForChange polls that
 * socket together with the stop event's descriptor and hands each readable batch to readPending.
 * readPending drains the socket and reports whether any address, route or link message was among
 * it; discardPending runs the same drain and drops the answer. Every failure stores errno in
 * m_error, and a failed open leaves m_fd at -1, so waitForChange answers Failed at once.
 */
#include "netwatch/AddressChangeWatch.h"

#include "netwatch/WaitableEvent.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Util {

AddressChangeWatch::AddressChangeWatch() {
    // SOCK_NONBLOCK lets readPending keep reading until EAGAIN instead of blocking once the queue
    // is empty.
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

AddressChangeWatch::~AddressChangeWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int AddressChangeWatch::readPending() {
    alignas(nlmsghdr) char buffer[16384];
    bool relevant = false;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An empty queue ends the drain; the answer depends only on whether a relevant message
            // was seen in the batches read before it.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return relevant ? 1 : 0;
            if (errno == ENOBUFS)  // notifications were lost: something changed
                return 1;
            m_error = errno;
            return -1;
        }
        if (n == 0)
            return relevant ? 1 : 0;
        int len = static_cast<int>(n);
        // NLMSG_NEXT shrinks len as it steps, and NLMSG_OK stops at a truncated tail, so a partial
        // message at the buffer's end is never read past.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
            switch (h->nlmsg_type) {
            case RTM_NEWADDR:
            case RTM_DELADDR:
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
            case RTM_NEWLINK:
            case RTM_DELLINK:
                relevant = true;
                break;
            default:
                break;
            }
        }
    }
}

AddressChangeWatch::Wake AddressChangeWatch::waitForChange(const WaitableEvent& stop) {
    if (m_fd < 0)
        return Wake::Failed;
    for (;;) {
        if (stop.isSignalled())
            return Wake::Stopped;
        pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
        // Without a descriptor for the stop event, look at its flag now and then.
        const int n = stop.fd() >= 0 ? ::poll(fds, 2, -1) : ::poll(fds + 1, 1, 100);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return Wake::Failed;
        }
        // The stop flag is checked again after poll, before the socket's state, which is what lets
        // Stopped win when both are ready.
        if (stop.isSignalled())
            return Wake::Stopped;
        if (fds[1].revents & (POLLERR | POLLNVAL)) {
            m_error = EIO;
            return Wake::Failed;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        const int read = readPending();
        if (read < 0)
            return Wake::Failed;
        // A drain that read only other message types returns 0, and the loop goes back to waiting.
        if (read > 0)
            return Wake::Changed;
    }
}

void AddressChangeWatch::discardPending() {
    if (m_fd >= 0)
        readPending();
}

}  // namespace Util
