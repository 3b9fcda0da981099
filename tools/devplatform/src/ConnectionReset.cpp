/*
 * Finds the operating-system socket behind an httplib request and makes its closing send a TCP
 * reset. ConnectionSocket takes the socket from the TLS session when there is one. Otherwise it
 * scans this process's open descriptors for an IPv4 socket whose local and peer ports equal the
 * request's. ResetConnection then sets a zero linger and closes that socket by overwriting its
 * descriptor number.
 */
#include "ConnectionReset.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace devplatform {
namespace {

// The socket of the request's connection: the TLS session's, or the one whose
// two ends carry the request's ports (the server does not hand out the plain
// socket).
int ConnectionSocket(const httplib::Request& req) {
    // A TLS request carries its SSL session, whose descriptor is the connection's socket.
    if (req.ssl)
        return SSL_get_fd(const_cast<SSL*>(req.ssl));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/fd"), &closedir);
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir.get())) {
        char* end = nullptr;
        // Entries such as "." and ".." leave end on a non-digit and are skipped.
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0')
            continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
        // Only IPv4 sockets are compared, so a connection over IPv6 is never found and the
        // function returns -1.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port)
            return static_cast<int>(fd);
    }
    return -1;
}

}  // namespace

void ResetConnection(const httplib::Request& req) {
    const int fd = ConnectionSocket(req);
    if (fd < 0)
        return;
    linger hard{1, 0};
    // A linger of on with zero seconds makes the close below send a reset instead of a normal
    // shutdown.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    const int placeholder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (placeholder >= 0) {
        // dup2 closes the old socket and reuses its number in one step, so the number the server
        // still holds never points at another file.
        dup2(placeholder, fd);
        close(placeholder);
    }
}

}  // namespace devplatform
