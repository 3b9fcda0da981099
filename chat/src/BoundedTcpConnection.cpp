#include "BoundedTcpConnection.h"

#include "netwatch/NameLookup.h"
#include "netwatch/WaitableEvent.h"
#include "util/Log.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr const char* kLog = "IM";
// The stop flag is looked at this often while the name look-up is pending, and
// while waiting on a socket when the stop event has no descriptor.
constexpr int kSliceMs = 50;
constexpr int kDefaultPort = 5222;
}  // namespace

BoundedTcpConnection::BoundedTcpConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log,
                                           const std::string& host, int port,
                                           std::shared_ptr<const Util::WaitableEvent> stop,
                                           std::chrono::milliseconds limit)
    : gloox::ConnectionTCPClient(handler, log, host, port),
      m_host(host),
      m_port(port > 0 ? port : kDefaultPort),
      m_stop(std::move(stop)),
      m_limit(limit) {}

gloox::ConnectionError BoundedTcpConnection::connect() {
    if (m_socket < 0) {
        const int fd = OpenSocket();
        if (fd < 0)
            return gloox::ConnConnectionRefused;
        // The base class sees a socket and goes straight on to the stream.
        m_socket = fd;
    }
    return gloox::ConnectionTCPClient::connect();
}

gloox::ConnectionError BoundedTcpConnection::recv(int timeout) {
    if (m_socket >= 0 && !m_cancel) {
        pollfd ready[2] = {{m_socket, POLLIN, 0}, {m_stop->fd(), POLLIN, 0}};
        int ms = timeout < 0 ? -1 : (timeout + 999) / 1000;
        if (m_stop->fd() < 0 && (ms < 0 || ms > kSliceMs))
            ms = kSliceMs;  // poll passes over a negative descriptor: look at the flag in slices
        const int n = ::poll(ready, 2, ms);
        if (n == 0 || (n < 0 && errno == EINTR))
            return gloox::ConnNoError;
        // Socket not ready but the stop is: the caller looks at the stop flag.
        // Any other state (data, hang-up, a poll error) is the base's to read.
        if (n > 0 && ready[0].revents == 0)
            return gloox::ConnNoError;
    }
    return gloox::ConnectionTCPClient::recv(0);
}

namespace {

// The addresses of host (null when it cannot be resolved in time, or stop was
// raised). A look-up given up runs on, in code that outlives this plug-in.
addrinfo* Resolve(const std::string& host, int port, const Util::WaitableEvent& stop,
                  std::chrono::steady_clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::unique_ptr<Util::NameLookup> lookup;
    try {
        lookup = std::make_unique<Util::NameLookup>(host, std::to_string(port), hints);
    } catch (const std::system_error&) {
        return nullptr;
    }
    while (!lookup->WaitFor(std::chrono::milliseconds(kSliceMs))) {
        if (stop.isSignalled() || std::chrono::steady_clock::now() >= deadline)
            return nullptr;
    }
    return lookup->Take();
}

}  // namespace

int BoundedTcpConnection::OpenSocket() {
    const auto deadline = std::chrono::steady_clock::now() + m_limit;
    addrinfo* found = Resolve(m_host, m_port, *m_stop, deadline);
    if (!found) {
        if (!m_stop->isSignalled())
            TVR_LOG_ERR(kLog) << "BoundedTcpConnection | cannot resolve the chat server " << m_host;
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(found, &::freeaddrinfo);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        while (error == EINPROGRESS) {
            if (m_stop->isSignalled()) {
                ::close(fd);
                TVR_LOG_DEBUG(kLog) << "BoundedTcpConnection | connect stopped";
                return -1;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                break;
            }
            // Until the connect completes, the stop is raised or the limit is reached.
            pollfd p[2] = {{fd, POLLOUT, 0}, {m_stop->fd(), POLLIN, 0}};
            const int wait = m_stop->fd() < 0 ? kSliceMs : static_cast<int>(left.count()) + 1;
            const int ready = ::poll(p, 2, wait);
            if (ready < 0 && errno != EINTR) {
                error = errno;
            } else if (ready > 0 && p[0].revents != 0) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            // gloox reads and writes in blocking mode.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
        TVR_LOG_ERR(kLog) << "BoundedTcpConnection | cannot connect to the chat server " << m_host << ":" << m_port
                          << ", error " << error;
        if (error == ETIMEDOUT)
            return -1;
    }
    return -1;
}
