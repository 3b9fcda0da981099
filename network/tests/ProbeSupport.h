#pragma once
// Whether this process may open a raw ICMP socket (the echo probe's own means);
// tests of that means skip without the right.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

inline bool CanOpenRawSocket() {
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace nettest
