#pragma once
// A BitTorrent tracker on 127.0.0.1 for tests and benchmarks: HTTP announces
// at "/announce", compact peer lists, every peer of a torrent handed the
// others (told apart by port, as every peer here has the same address).
//
// Threads: the server runs on a thread of its own; every member may be called
// from any thread.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tvrtest {

class LoopbackTracker {
public:
    LoopbackTracker();
    ~LoopbackTracker();
    LoopbackTracker(const LoopbackTracker&) = delete;
    LoopbackTracker& operator=(const LoopbackTracker&) = delete;

    // Starts listening on a free port of 127.0.0.1; false when it cannot.
    bool start();
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/announce"
    std::string announceUrl() const;
    // Number of peers that announced the torrent (20-byte binary info hash).
    size_t peerCount(const std::string& infoHash) const;
    // Waits until at least count peers announced the torrent; false at the deadline.
    bool waitForPeers(const std::string& infoHash, size_t count, std::chrono::milliseconds limit) const;
    size_t announceCount() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_lock;  // guards m_peers and m_announces
    std::map<std::string, std::set<int>> m_peers;  // info hash -> listen ports on 127.0.0.1
    size_t m_announces = 0;
};

}  // namespace tvrtest
