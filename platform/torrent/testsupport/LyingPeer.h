#pragma once
// A hostile BitTorrent peer for tests: it connects to a downloader from an
// address of its own (127.0.0.2, say, beside honest peers on 127.0.0.1),
// claims every piece of the torrent, and answers every request with random
// bytes, or (a smarter liar) slowly, with the true data but for the first
// block of each piece, which it spoils: its blocks go into pieces that honest
// peers fill, which fail with them all. Each new connection comes from a new
// port, as a real peer's would. It speaks the wire protocol itself
// (handshake, bitfield, unchoke, piece), nothing more.
//
// Threads: the connections are made one after the other on a thread of its
// own; every member may be called from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace libtorrent {
class torrent_info;
}

namespace tvrtest {

class LyingPeer {
public:
    // What became of the connections made so far.
    struct Tally {
        int attempts = 0;       // connections opened
        int letIn = 0;          // answered with the downloader's handshake
        int served = 0;         // let in and asked for blocks, which it sent
        long long blocks = 0;   // bytes of blocks sent
    };

    // infoHash: 20 bytes, binary. pieces: the number of pieces of the torrent.
    LyingPeer(std::string bindAddress, std::string infoHash, int pieces);
    // The smarter liar of the torrent in torrentFile, whose content lies in
    // dataParent (the folder holding it).
    LyingPeer(std::string bindAddress, const std::string& torrentFile, std::string dataParent);
    ~LyingPeer();
    LyingPeer(const LyingPeer&) = delete;
    LyingPeer& operator=(const LyingPeer&) = delete;

    // Connects count more times to port of 127.0.0.1, each connection after
    // the last one ended (the downloader closed it, or it was refused).
    void connect(int port, int count);
    // Waits until every connection asked for has ended; false at the deadline.
    bool waitDone(std::chrono::milliseconds limit);
    Tally tally() const;

private:
    void run();
    // One connection, start to end; updates m_tally.
    void once(int port);
    // What the peer sends for a request: random bytes, or the smarter liar's.
    std::string block(uint32_t piece, uint32_t offset, uint32_t length, std::mt19937& random) const;

    const std::string m_bindAddress;
    const std::shared_ptr<const libtorrent::torrent_info> m_truth;  // the smarter liar's torrent, else null
    const std::string m_dataParent;
    const std::string m_infoHash;
    const int m_pieces;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;  // guards the members below; m_changed signals their changes
    std::condition_variable m_changed;
    int m_port = 0;
    int m_wanted = 0;  // connections asked for so far
    int m_done = 0;    // connections ended so far
    Tally m_tally;
    std::thread m_thread;
};

}  // namespace tvrtest
