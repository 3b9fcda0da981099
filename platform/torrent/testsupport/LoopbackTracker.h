#pragma once
// A BitTorrent tracker on 127.0.0.1 for tests and benchmarks: HTTP announces
// at "/announce", compact peer lists. It behaves as real trackers do: every
// peer of a torrent is handed the whole list, itself included (all peers here
// share the address 127.0.0.1 and are told apart by port), in the order they
// first announced, and a peer stays listed until it announces "stopped", so a
// peer that went away without saying so is a stale entry (addStalePeer makes
// one on purpose).
//
// Threads: the server runs on a thread of its own; every member may be called
// from any thread.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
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

    // Starts listening on port (0: a free one) of address, an address of the
    // loopback block; false when it cannot.
    bool start(int port = 0, const std::string& address = "127.0.0.1");
    void stop();
    int port() const { return m_port; }
    // "http://<address>:<port>/announce"
    std::string announceUrl() const;
    // Number of peers that announced the torrent (20-byte binary info hash).
    size_t peerCount(const std::string& infoHash) const;
    // Waits until at least count peers announced the torrent; false at the deadline.
    bool waitForPeers(const std::string& infoHash, size_t count, std::chrono::milliseconds limit) const;
    size_t announceCount() const;
    // Waits until the peer at that port is listed for the torrent; false at the deadline.
    bool waitForPeer(const std::string& infoHash, int port, std::chrono::milliseconds limit) const;
    // Lists a peer at port of 127.0.0.1 for the torrent, as if it had announced
    // and gone away; it comes before the peers that announce later.
    void addStalePeer(const std::string& infoHash, int port);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_address;
    mutable std::mutex m_lock;  // guards m_peers and m_announces
    std::map<std::string, std::vector<int>> m_peers;  // info hash -> listen ports on 127.0.0.1, first announce first
    size_t m_announces = 0;
};

}  // namespace tvrtest
