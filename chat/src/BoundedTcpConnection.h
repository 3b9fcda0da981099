#pragma once
// BoundedTcpConnection: gloox's TCP connection with a name look-up and connect
// that end within a time limit and as soon as the session is asked to stop,
// instead of blocking the session thread (and the user-interface thread that
// waits for it) for the resolver's or the system's whole TCP time-out.
//
// Threads: used by the session thread only; the stop flag may be raised from any
// thread.
#include <gloox/connectiontcpclient.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class BoundedTcpConnection : public gloox::ConnectionTCPClient {
public:
    BoundedTcpConnection(gloox::ConnectionDataHandler* handler, const gloox::LogSink& log, const std::string& host,
                         int port, std::shared_ptr<const std::atomic<bool>> stop, std::chrono::milliseconds limit);

    gloox::ConnectionError connect() override;

private:
    // A connected socket, or -1 (timed out, stopped, refused or not resolved).
    int OpenSocket();

    std::string m_host;
    int m_port;
    std::shared_ptr<const std::atomic<bool>> m_stop;
    std::chrono::milliseconds m_limit;
};
