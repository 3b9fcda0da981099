/*
 * Checks whether a TCP connection to host and port can be made within a time bound. It issues a
 * non-blocking connect to the first resolved address, then polls, and closes the socket at once
 * whatever the outcome.
 */
#include "netwatch/TcpProbe.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Util {

bool TcpProbe::connect(const std::string& host, unsigned short port, unsigned timeoutMs) {
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    bool connected = false;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            using Clock = std::chrono::steady_clock;
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            pollfd p{fd, POLLOUT, 0};
            for (;;) {
                // The time left is recomputed on each pass, so an interrupted poll retries with
                // less time; once past the deadline the loop gives up.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left < 0)
                    break;
                const int n = ::poll(&p, 1, static_cast<int>(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n > 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    // A socket also turns writable after a refusal, and SO_ERROR tells the two
                    // apart, so a closed port fails at once rather than at the deadline.
                    connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                }
                break;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

}  // namespace Util
