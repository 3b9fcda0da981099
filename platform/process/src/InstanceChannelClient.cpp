/*
 * Connects to the running client's socket and checks that its peer is this user. It then writes
 * the magic, the length and the command line and reads one answer byte, all under a single
 * deadline.
 */
#include "process/InstanceChannelClient.h"

#include "InstanceChannelProtocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

using namespace InstanceChannel;

InstanceChannelClient::Result InstanceChannelClient::Send(const std::string& name, const std::string& commandLine,
                                                          int timeoutMs) {
    const std::string path = SocketPath(name);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; an empty path means the private
    // folder is unusable.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return Result::NoInstance;
    // An oversized command line is refused before connecting.
    if (commandLine.size() > kMaxPayload)
        return Result::Failed;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result::Failed;
    struct Closer {
        int fd;
        // Closes the socket on every return below.
        ~Closer() { ::close(fd); }
    } closer{fd};

    // A connect to a Unix socket completes at once or fails at once.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return Result::NoInstance;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
        return Result::NoInstance;

    // A timeoutMs of 0 or less puts the deadline at now. Sends that fit at once still go through,
    // but any wait fails, usually the answer read, which gives TimedOut.
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
    const uint32_t size = static_cast<uint32_t>(commandLine.size());
    if (!WriteFull(fd, kMagic, sizeof kMagic, deadline) || !WriteFull(fd, &size, sizeof size, deadline) ||
        !WriteFull(fd, commandLine.data(), commandLine.size(), deadline))
        return NowMs() >= deadline ? Result::TimedOut : Result::Failed;
    unsigned char answer = 0;
    if (!ReadFull(fd, &answer, 1, deadline))
        return NowMs() >= deadline ? Result::TimedOut : Result::Failed;
    return answer == 1 ? Result::Delivered : Result::NotTaken;
}

}  // namespace Platform
