/*
 * Sends one ICMP echo request over a raw IPv4 socket with Boost.Asio and reports once, with either
 * the matching reply's round trip or the timeout. The constructor resolves the host, sends the
 * request and arms the timer, then starts a receive that rearms itself after each datagram.
 * onReceive and onTimeout race, and report sets m_reported so that the loser stays silent. The
 * handlers capture this, so the object must outlive its pending operations.
 */
#include "netwatch/IcmpPinger.h"

#include "InternetChecksum.h"
#include "util/Log.h"

#include <boost/asio/buffer.hpp>

#include <ctime>

namespace StatusPing {
namespace {

constexpr const char* kLog = "PingRunner";
constexpr char kBody[] = "\"Hello!\" from Asio ping.";
constexpr size_t kHeaderSize = 8;

}  // namespace

uint16_t IcmpPinger::checksum(const unsigned char* data, size_t size) {
    return netwatch_detail::InternetChecksum(data, size);
}

// The 8 header bytes plus the 24-byte body make 32. The checksum is computed while bytes 2 and 3
// are still zero, then stored big-endian, so the finished message sums to zero.
std::string IcmpPinger::buildRequest(uint16_t identifier, uint16_t sequence) {
    std::string message(kHeaderSize, '\0');
    message += std::string(kBody, sizeof kBody - 1);
    message[0] = 8;  // echo request
    message[1] = 0;
    message[4] = static_cast<char>(identifier >> 8);
    message[5] = static_cast<char>(identifier & 0xFF);
    message[6] = static_cast<char>(sequence >> 8);
    message[7] = static_cast<char>(sequence & 0xFF);
    const uint16_t sum = checksum(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    message[2] = static_cast<char>(sum >> 8);
    message[3] = static_cast<char>(sum & 0xFF);
    return message;
}

// resolve throws when the host cannot be resolved, and the constructor throws with it; only the
// first endpoint is used.
IcmpPinger::IcmpPinger(boost::asio::io_context& io, const std::string& host, uint64_t timeoutMs)
    : m_resolver(io),
      m_destination(*m_resolver.resolve(boost::asio::ip::icmp::v4(), host, "").begin()),
      m_socket(io, boost::asio::ip::icmp::v4()),
      m_timer(io),
      m_timeout(timeoutMs),
      m_identifier(static_cast<uint16_t>(std::time(nullptr) & 0xFFFF)) {
    startSend();
    startReceive();
}

void IcmpPinger::startSend() {
    // Pre-increment, so the sequence that onReceive matches and that report passes on is the one
    // just sent.
    const std::string request = buildRequest(m_identifier, ++m_sequence);
    m_sendTime = std::chrono::steady_clock::now();
    m_socket.send_to(boost::asio::buffer(request), m_destination);
    m_replies = 0;
    // The expiry counts whole seconds from the send: a timeout of 1000 ms expires one second
    // later.
    m_timer.expires_at(m_sendTime + std::chrono::seconds(m_timeout / 1000));
    m_timer.async_wait([this](const boost::system::error_code& error) { onTimeout(error); });
}

void IcmpPinger::startReceive() {
    // Emptying the buffer first puts each datagram at its start, which is where onReceive reads
    // the IP header.
    m_reply.consume(m_reply.size());
    m_socket.async_receive(m_reply.prepare(65536), [this](const boost::system::error_code& error, std::size_t length) {
        onReceive(error, length);
    });
}

void IcmpPinger::onTimeout(const boost::system::error_code& error) {
    if (error || m_replies != 0 || m_reported)
        return;
    TVR_LOG_DEBUG(kLog) << "Request timed out";
    m_total += m_timeout;
    report();
}

void IcmpPinger::onReceive(const boost::system::error_code& error, std::size_t length) {
    if (error)
        return;  // the socket was closed or the I/O context stopped
    m_reply.commit(length);
    const auto* bytes = static_cast<const unsigned char*>(m_reply.data().data());
    const size_t size = m_reply.size();
    // An IPv4 header (options read past), then the ICMP header.
    if (size >= 20 && (bytes[0] >> 4) == 4 && (bytes[0] & 0x0F) >= 5) {
        // The header length counts 32-bit words: a value of 5 gives 20 bytes, and the ICMP header
        // starts at that offset.
        const size_t ipLength = (bytes[0] & 0x0F) * 4u;
        if (size >= ipLength + kHeaderSize) {
            const unsigned char* icmp = bytes + ipLength;
            const uint16_t identifier = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
            const uint16_t sequence = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
            // Type 0 is an echo reply. The identifier and sequence must match the request in
            // flight, so other replies reaching the raw socket are dropped.
            if (icmp[0] == 0 && identifier == m_identifier && sequence == m_sequence) {
                ++m_replies;
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - m_sendTime)
                                         .count();
                const std::string from = std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." +
                                         std::to_string(bytes[14]) + "." + std::to_string(bytes[15]);
                TVR_LOG_DEBUG(kLog) << "length - " << ipLength << " bytes from " << from << ": icmp_seq=" << sequence
                                    << ", ttl=" << static_cast<int>(bytes[8]) << ", time=" << elapsed << " ms";
                m_total += static_cast<unsigned long long>(elapsed);
                // Only the first matching reply reports; cancelling the timer keeps onTimeout from
                // reporting as well.
                if (m_replies == 1 && !m_reported) {
                    m_timer.cancel();
                    report();
                }
            }
        }
    }
    startReceive();
}

void IcmpPinger::report() {
    m_reported = true;
    OnResult(m_total, m_sequence);
}

}  // namespace StatusPing
