/*
 * Runs a local server that lets another process of the same user hand over a command line through
 * a Unix stream socket in the private folder. Start binds and listens, creates an eventfd and then
 * calls run(); thread() serves one accepted peer at a time until shutdown is flagged. Serve checks
 * the peer's uid, reads the magic, a 32-bit size and the payload under one deadline, calls the
 * handler and answers with a single byte: 1 if taken, 0 if not. Stop flags shutdown, writes the
 * eventfd so a blocked poll returns, joins, then closes both descriptors and removes the socket
 * file.
 */
#include "process/InstanceChannelServer.h"

#include "InstanceChannelProtocol.h"
#include "util/Log.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

using namespace InstanceChannel;

namespace {
constexpr const char* kLog = "Process";
}

InstanceChannelServer::InstanceChannelServer(std::string name, Handler handler)
    : m_name(std::move(name)), m_handler(std::move(handler)) {}

InstanceChannelServer::~InstanceChannelServer() { Stop(); }

bool InstanceChannelServer::Start() {
    if (m_listen >= 0)
        return true;
    m_path = SocketPath(m_name);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, which is why the memcpy below copies size + 1
    // bytes and the test uses >=.
    if (m_path.empty() || m_path.size() >= sizeof addr.sun_path) {
        TVR_LOG_ERR(kLog) << "InstanceChannelServer::Start | no usable socket path for " << m_name.c_str();
        return false;
    }
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A socket left by a crashed run: its owner is gone (we hold the instance lock).
    ::unlink(m_path.c_str());
    // Up to 8 pending connections can wait while one peer is being served.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        TVR_LOG_ERR(kLog) << "InstanceChannelServer::Start | " << m_path.c_str() << ": " << std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::chmod(m_path.c_str(), 0600);
    // If the eventfd fails, the socket file that was just bound is removed again so nothing is
    // left behind.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        ::close(fd);
        ::unlink(m_path.c_str());
        return false;
    }
    // m_listen is set only once everything is ready, so a failed Start leaves it negative and a
    // later Stop does nothing.
    m_listen = fd;
    run();
    return true;
}

void InstanceChannelServer::Stop() {
    if (m_listen < 0)
        return;
    shutdown();
    // An eventfd write takes an 8-byte counter; any non-zero value makes it readable and ends the
    // poll in thread().
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    join();
    ::close(m_listen);
    ::close(m_wake);
    m_listen = m_wake = -1;
    ::unlink(m_path.c_str());
}

void InstanceChannelServer::thread() {
    while (!isShutdown()) {
        struct pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        // A poll error other than EINTR, or a readable wake descriptor, ends the loop.
        if (rc < 0 || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            continue;
        Serve(peer);
        ::close(peer);
    }
}

void InstanceChannelServer::Serve(int peer) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        TVR_LOG_WARN(kLog) << "InstanceChannelServer::Serve | refused a peer of another user (uid " << cred.uid << ")";
        return;
    }
    // One deadline covers all three reads, so a peer that trickles bytes cannot hold the thread
    // past kReadTimeoutMs; the answer gets a fresh deadline.
    const uint64_t deadline = NowMs() + kReadTimeoutMs;
    char magic[4];
    uint32_t size = 0;
    if (!ReadFull(peer, magic, sizeof magic, deadline) || std::memcmp(magic, kMagic, sizeof magic) != 0 ||
        !ReadFull(peer, &size, sizeof size, deadline) || size > kMaxPayload) {
        TVR_LOG_WARN(kLog) << "InstanceChannelServer::Serve | malformed request from pid " << cred.pid;
        return;
    }
    std::string commandLine(size, '\0');
    if (size > 0 && !ReadFull(peer, commandLine.data(), size, deadline)) {
        TVR_LOG_WARN(kLog) << "InstanceChannelServer::Serve | incomplete request from pid " << cred.pid;
        return;
    }
    // With no handler set, every request is answered with 0.
    const bool taken = m_handler ? m_handler(commandLine) : false;
    const unsigned char answer = taken ? 1 : 0;
    WriteFull(peer, &answer, 1, NowMs() + kReadTimeoutMs);
}

}  // namespace Platform
