#pragma once
// StatusPing::IcmpPinger: one ICMP echo probe over a raw socket through
// Boost.Asio, for systems without the ICMP echo library.
//
// Threads: made, run and destroyed on the probe runner's thread, which runs the
// I/O context; OnResult fires there, once per probe.
#include "util/Callback.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace StatusPing {

class IcmpPinger {
public:
    // (total milliseconds, the sequence number of the request).
    using ResultCallback = Util::Callback<void(unsigned long long, unsigned short)>;

    // Resolves host as an IPv4 ICMP destination, opens the raw socket, sends the
    // first request and starts receiving and the timer. Throws std::exception
    // (boost::system::system_error) when the host does not resolve or the
    // socket may not be opened (it needs the right to open raw sockets).
    IcmpPinger(boost::asio::io_context& io, const std::string& host, uint64_t timeoutMs);
    IcmpPinger(const IcmpPinger&) = delete;
    IcmpPinger& operator=(const IcmpPinger&) = delete;

    // Reported once: by the first accepted reply (the total is its travel time)
    // or, without one, when the time-out runs out (the total is the time-out).
    ResultCallback OnResult;

    // The echo request as sent: type 8, code 0, checksum, identifier, sequence
    // and the fixed body, in network byte order.
    static std::string buildRequest(uint16_t identifier, uint16_t sequence);
    // The RFC 1071 checksum of data (an odd last byte counts as a high byte).
    static uint16_t checksum(const unsigned char* data, size_t size);

private:
    void startSend();
    void startReceive();
    void onTimeout(const boost::system::error_code& error);
    void onReceive(const boost::system::error_code& error, std::size_t length);
    void report();

    boost::asio::ip::icmp::resolver m_resolver;
    boost::asio::ip::icmp::endpoint m_destination;
    boost::asio::ip::icmp::socket m_socket;
    boost::asio::steady_timer m_timer;
    uint16_t m_sequence = 0;
    std::chrono::steady_clock::time_point m_sendTime;
    boost::asio::streambuf m_reply;
    int m_replies = 0;
    unsigned long long m_total = 0;
    uint64_t m_timeout;
    uint16_t m_identifier;
    bool m_reported = false;
};

}  // namespace StatusPing
