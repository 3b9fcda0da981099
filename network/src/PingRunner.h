#pragma once
// StatusPing::PingRunner: a thread that performs one reachability probe and
// reports it through OnResult: with the ICMP echo library and a bounded TCP
// connection as its fallback, or, without the library, with an ICMP echo over
// a raw socket.
//
// Threads: OnResult fires on the runner's thread. shutdown may be called from
// any thread; it stops the I/O context so that a raw-socket probe's thread ends.
#include "comm/Delegate.h"
#include "util/Thread.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <string>

namespace StatusPing {

class PingRunner : public Util::ThreadIf {
public:
    // (cost in milliseconds, the destination or empty when it was not reached, this runner).
    using ResultDelegate =
        Util::Delegate<void(unsigned long long, const std::string&, PingRunner*), Util::PolicyMultiThreaded>;

    // tcpPort: the fallback connection's port (80).
    PingRunner(std::string host, uint64_t timeoutMs, std::string icmpLibraryPath, unsigned short tcpPort);
    ~PingRunner() override;

    void shutdown() override;

    ResultDelegate OnResult;

    // How long the TCP fallback waits for its connection at most.
    static constexpr unsigned kTcpTimeoutMs = 3000;

protected:
    void thread() override;

private:
    void onPingerResult(unsigned long long total, unsigned short sent);
    void report(unsigned long long cost, const std::string& host);

    std::string m_host;
    uint64_t m_timeout;
    std::string m_libraryPath;
    unsigned short m_tcpPort;
    boost::asio::io_context m_io;
};

}  // namespace StatusPing
