#pragma once
// BoundedTcpConnection: gloox's TCP connection with a name look-up and connect
// that end within a time limit and as soon as the session is asked to stop,
// instead of blocking the session thread (and the user-interface thread that
// waits for it) for the resolver's or the system's whole TCP time-out; and a
// receive that also returns, without data, as soon as the stop is raised.
//
// Threads: used by the session thread only; the stop may be raised from any
// thread.
#include <gloox/connectiontcpclient.h>

#include <chrono>
#include <memory>
#include <string>

namespace Util {
class WaitableEvent;
}

class BoundedTcpConnection : public gloox::ConnectionTCPClient {
public:
    BoundedTcpConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log, const std::string& host,
                         int port, std::shared_ptr<const Util::WaitableEvent> stop, std::chrono::milliseconds limit);

    gloox::ConnectionError connect() override;
    // Sleeps until the socket is readable, the stop is raised or timeout (in
    // microseconds, -1: none) has passed, and reads only in the first case;
    // a stop or a time-out returns ConnNoError without data.
    gloox::ConnectionError recv(int timeout = -1) override;

private:
    // A connected socket, or -1 (timed out, stopped, refused or not resolved).
    int OpenSocket();

    std::string m_host;
    int m_port;
    std::shared_ptr<const Util::WaitableEvent> m_stop;
    std::chrono::milliseconds m_limit;
};
