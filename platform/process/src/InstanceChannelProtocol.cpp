/*
 * Socket path and deadline-bound I/O for both ends of the instance channel. ReadFull and WriteFull
 * first try a non-blocking recv or send and wait through WaitFor only on EAGAIN. WaitFor measures
 * against one absolute monotonic deadline, so a run of partial transfers never runs past it.
 */
#include "InstanceChannelProtocol.h"

#include "process/PrivateFolder.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace Platform::InstanceChannel {

std::string SocketPath(const std::string& name) {
    const std::string folder = PrivateFolder::Get();
    // Empty when the folder cannot be used, which the client reports as NoInstance.
    return folder.empty() ? std::string() : folder + PrivateFolder::SafeName(name) + ".sock";
}

uint64_t NowMs() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool WaitFor(int fd, short events, uint64_t deadlineMs) {
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= deadlineMs)
            return false;
        struct pollfd p {fd, events, 0};
        // The remaining time is recomputed on each pass, so EINTR or a time-out (rc 0) loops back
        // to the deadline check instead of waiting the full span again.
        const int rc = ::poll(&p, 1, static_cast<int>(deadlineMs - now));
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

bool ReadFull(int fd, void* buf, size_t n, uint64_t deadlineMs) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        // Zero bytes means the peer closed before n bytes arrived.
        if (r == 0)
            return false;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(fd, POLLIN, deadlineMs))
            return false;
    }
    return true;
}

bool WriteFull(int fd, const void* buf, size_t n, uint64_t deadlineMs) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t r = ::send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadlineMs))
            continue;
        return false;
    }
    return true;
}

}  // namespace Platform::InstanceChannel
