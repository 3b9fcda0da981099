#pragma once
// The running client's end of the single-instance channel: a per-user Unix
// socket "<name>.sock" in the private runtime folder, on which a second instance
// hands over its command line (the stand-in for finding the main frame window
// and sending it WM_COPYDATA).
//
// Only peers running as the same user are served (SO_PEERCRED); each request is
// read with a bounded wait and a size cap, so a stuck or hostile peer cannot hold
// the channel or the client.
//
// Threads: the channel serves on its own thread, one peer at a time; the handler
// runs on that thread.
#include "util/Thread.h"

#include <functional>
#include <string>

namespace Platform {

class InstanceChannelServer : private Util::ThreadIf {
public:
    // Runs on the channel's thread with the peer's command line (UTF-8, possibly
    // empty). Returns true when the client took the request (its main window was
    // there). It may wait for another thread, at most about the peer's 30 s.
    using Handler = std::function<bool(const std::string& commandLine)>;

    InstanceChannelServer(std::string name, Handler handler);
    // Stops serving, joins the thread and removes the socket.
    ~InstanceChannelServer() override;

    // Binds the socket (replacing a stale one: the caller holds the instance lock,
    // so no live client can own it) and starts the thread. false when the socket
    // cannot be made.
    bool Start();
    void Stop();
    const std::string& socketPath() const { return m_path; }

private:
    void thread() override;
    void Serve(int peer);

    std::string m_name;
    Handler m_handler;
    std::string m_path;
    int m_listen = -1;  // owned; closed by Stop after the thread ended
    int m_wake = -1;    // eventfd that Stop signals to end the thread's poll
};

}  // namespace Platform
