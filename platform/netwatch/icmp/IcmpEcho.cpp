// libicmp.so: ICMP echo functions for the reachability probe.
#include "InternetChecksum.h"
#include "netwatch/IcmpApi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// C linkage with default visibility, so the probe can find each function by its plain name through
// dlsym.
#define ICMP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The state behind an IcmpHandle. sequence holds the last number sent: IcmpSendEcho increments it
// before each request, so a late reply to an earlier request no longer matches.
struct Endpoint {
    int fd;
    bool datagram;  // the kernel owns the identifier and strips the IP header
    uint16_t identifier;
    uint16_t sequence;
};

// Seeded from the low 16 bits of the process id and incremented per endpoint, so that handles in
// one process carry different identifiers. For example, pid 70000 gives 70000 & 0xFFFF = 4464, and
// the counter wraps after 0xFFFF.
std::atomic<uint16_t> g_nextIdentifier{static_cast<uint16_t>(::getpid() & 0xFFFF)};

}  // namespace

ICMP_EXPORT IcmpHandle IcmpCreateFile(void) {
    bool datagram = true;
    // The datagram socket is tried first, and the raw socket only when it cannot be opened.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        datagram = false;
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    if (fd < 0)
        return nullptr;
    // If allocation fails, the socket is closed and null is returned with ENOMEM, the same way a
    // failed open ends.
    auto* endpoint = new (std::nothrow) Endpoint{fd, datagram, g_nextIdentifier++, 0};
    if (!endpoint) {
        ::close(fd);
        errno = ENOMEM;
    }
    return endpoint;
}

ICMP_EXPORT int IcmpCloseHandle(IcmpHandle handle) {
    auto* endpoint = static_cast<Endpoint*>(handle);
    if (!endpoint)
        return 0;
    ::close(endpoint->fd);
    delete endpoint;
    return 1;
}

ICMP_EXPORT uint32_t IcmpSendEcho(IcmpHandle handle, uint32_t destination, const void* requestData,
                                  uint16_t requestSize, const void* options, void* replyBuffer, uint32_t replySize,
                                  uint32_t timeoutMs) {
    auto* endpoint = static_cast<Endpoint*>(handle);
    // Any non-null options is rejected, as is a data size without data.
    if (!endpoint || options || !replyBuffer || (requestSize && !requestData)) {
        errno = EINVAL;
        return 0;
    }
    // The echoed data is copied right after the record, so the buffer must hold both. For example,
    // with requestSize 32 it needs sizeof(IcmpEchoReply) + 32 bytes.
    if (replySize < sizeof(IcmpEchoReply) + requestSize) {
        errno = IP_BUF_TOO_SMALL;
        return 0;
    }
    // Pre-increment, so the first request of a handle carries sequence 1.
    const uint16_t sequence = ++endpoint->sequence;
    std::vector<unsigned char> request(sizeof(icmphdr) + requestSize);
    auto* header = reinterpret_cast<icmphdr*>(request.data());
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = htons(endpoint->identifier);
    header->un.echo.sequence = htons(sequence);
    if (requestSize)
        std::memcpy(request.data() + sizeof(icmphdr), requestData, requestSize);
    // The vector is zero-filled, so the checksum is taken over the header with its checksum field
    // at 0, plus the data.
    header->checksum = htons(netwatch_detail::InternetChecksum(request.data(), request.size()));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    using Clock = std::chrono::steady_clock;
    // The send time is taken before sendto, so both the deadline and the round-trip time include
    // sending.
    const auto sent = Clock::now();
    if (::sendto(endpoint->fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return 0;  // errno from sendto

    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    std::vector<unsigned char> packet(65536);
    for (;;) {
        // The remaining time is recomputed on each pass, so packets that do not match never extend
        // the total wait. At exactly 0 left, poll still runs once without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            break;
        pollfd p{endpoint->fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A 0 from poll is the time-out. Any error other than EINTR also leaves the loop and is
        // reported as a time-out.
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(endpoint->fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromSize);
        if (n <= 0)
            continue;
        size_t offset = 0;
        uint8_t ttl = 0;
        if (!endpoint->datagram) {  // a raw socket hands us the IP header as well
            if (static_cast<size_t>(n) < sizeof(iphdr))
                continue;
            const auto* ip = reinterpret_cast<const iphdr*>(packet.data());
            if (ip->version != 4 || ip->ihl < 5)
                continue;
            // ihl counts 32-bit words, so an ihl of 5 gives a 20-byte header.
            offset = ip->ihl * 4u;
            ttl = ip->ttl;
        }
        if (static_cast<size_t>(n) < offset + sizeof(icmphdr))
            continue;
        const auto* reply = reinterpret_cast<const icmphdr*>(packet.data() + offset);
        // Only raw sockets inspect unreachable messages. Such a message quotes the original IP
        // header and the first bytes of the request.
        if (reply->type == ICMP_DEST_UNREACH && !endpoint->datagram) {
            // Ours when the quoted request carries our identifier and sequence.
            const size_t quoted = offset + sizeof(icmphdr);
            if (static_cast<size_t>(n) < quoted + sizeof(iphdr))
                continue;
            const auto* ip = reinterpret_cast<const iphdr*>(packet.data() + quoted);
            // For example, outer ihl 5 and inner ihl 5 give 20 + 8 + 20 = 48.
            const size_t inner = quoted + ip->ihl * 4u;
            if (ip->ihl < 5 || static_cast<size_t>(n) < inner + sizeof(icmphdr))
                continue;
            const auto* original = reinterpret_cast<const icmphdr*>(packet.data() + inner);
            if (original->type != ICMP_ECHO || ntohs(original->un.echo.id) != endpoint->identifier ||
                ntohs(original->un.echo.sequence) != sequence)
                continue;
            // Net unreachable maps to IP_DEST_NET_UNREACHABLE; every other unreachable code maps
            // to the host code.
            errno = reply->code == ICMP_NET_UNREACH ? IP_DEST_NET_UNREACHABLE : IP_DEST_HOST_UNREACHABLE;
            return 0;
        }
        // A datagram socket's identifier is the kernel's; it only passes our own replies.
        if (reply->type != ICMP_ECHOREPLY || ntohs(reply->un.echo.sequence) != sequence ||
            (!endpoint->datagram && ntohs(reply->un.echo.id) != endpoint->identifier))
            continue;
        // At most requestSize bytes are copied, which keeps the copy inside the size checked
        // earlier. A reply with 64 bytes of data to a 32-byte request copies 32.
        const size_t dataSize = std::min<size_t>(static_cast<size_t>(n) - offset - sizeof(icmphdr), requestSize);
        auto* record = static_cast<IcmpEchoReply*>(replyBuffer);
        unsigned char* data = static_cast<unsigned char*>(replyBuffer) + sizeof(IcmpEchoReply);
        std::memcpy(data, packet.data() + offset + sizeof(icmphdr), dataSize);
        *record = IcmpEchoReply{};
        record->Address = from.sin_addr.s_addr;
        record->Status = IP_SUCCESS;
        record->RoundTripTime = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        record->DataSize = static_cast<uint16_t>(dataSize);
        record->Data = data;
        // ttl stays 0 on datagram sockets, which deliver no IP header.
        record->Ttl = ttl;
        return 1;
    }
    errno = IP_REQ_TIMED_OUT;
    return 0;
}
