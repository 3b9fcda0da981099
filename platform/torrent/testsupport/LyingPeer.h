#pragma once
// A scripted BitTorrent peer for tests, mostly a hostile one: it connects to
// a downloader from an address of its own (127.0.0.2, say, beside honest
// peers on 127.0.0.1), claims every piece of the torrent, and answers requests
// as its Kind says. A liar whose blocks go into pieces that honest peers fill
// makes them fail with them all. Each new connection comes from a new port,
// as a real peer's would, unless a source port is set. It speaks the wire
// protocol itself (handshake, bitfield, unchoke, piece, and the fast
// extension's reject), nothing more.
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

    enum class Kind {
        RandomData,                 // every block random
        SpoilsFirstBlockOfEachPiece,  // slowly, the true data but for the first block of each piece
        SpoilsOneBlockPerConnection,  // the first block it sends on a connection; rejects every second request
        // These two reject some requests at once (the downloader asks another
        // peer for those blocks; left unanswered, it would wait for its own
        // time-out first) and end a connection on which they are asked
        // nothing new for a while:
        SpoilsOnlyFirstBlocks,      // the first block of each piece, random; nothing else
        HonestButFirstBlocks,       // the true data but for the first block of each piece
    };

    // A random-data liar. infoHash: 20 bytes, binary. pieces: the number of
    // pieces of the torrent.
    LyingPeer(std::string bindAddress, std::string infoHash, int pieces);
    // A peer of kind for the torrent in torrentFile, whose content lies in
    // dataParent (the folder holding it).
    LyingPeer(std::string bindAddress, const std::string& torrentFile, std::string dataParent,
              Kind kind = Kind::SpoilsFirstBlockOfEachPiece);
    ~LyingPeer();
    LyingPeer(const LyingPeer&) = delete;
    LyingPeer& operator=(const LyingPeer&) = delete;

    // Every later connection comes from port of the bind address (as a peer's
    // over uTP comes from its listen port); 0: a new port each time.
    void setSourcePort(int port);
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
    // The torrent's data at a place, or random bytes when truth is false or
    // the place is not the torrent's.
    std::string block(uint32_t piece, uint32_t offset, uint32_t length, bool truth, std::mt19937& random) const;

    const std::string m_bindAddress;
    const Kind m_kind;
    const std::shared_ptr<const libtorrent::torrent_info> m_truth;  // the torrent, null for the random-data liar
    const std::string m_dataParent;
    const std::string m_infoHash;
    const int m_pieces;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;  // guards the members below; m_changed signals their changes
    std::condition_variable m_changed;
    int m_port = 0;
    int m_sourcePort = 0;
    int m_wanted = 0;  // connections asked for so far
    int m_done = 0;    // connections ended so far
    Tally m_tally;
    std::thread m_thread;
};

}  // namespace tvrtest
