#pragma once
// The development platform's own BitTorrent swarm for its demo games: a
// tracker on 127.0.0.1 and a seeding session (the client's TorrentSession)
// serving each demo game's files.
//
// Game data is generated at the first start into "<data>/games/<id>/" (pattern
// content, hashed once into "<data>/games/<id>.torrent") and reused by later
// starts. Each start writes this run's seed files, announcing to this run's
// tracker, into "<data>/seeds/<id>.torrent" (see DemoSeeds.h).
//
// Threads: start and stop on one thread (main). The session lives on the
// seeder's own thread, which alone calls it; the tracker runs its own thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvrtest {
class LoopbackTracker;
}

namespace devplatform {

class DemoSeeder {
public:
    enum class Set { None, Small, All };  // All adds the big game (a few hundred MiB)

    struct Game {
        int64_t id = 0;
        std::string folder;       // the content's top entry (its folder, or its set-up program), inside "<data>/games/<id>/"
        std::string seedFile;     // this run's seed file
        int64_t bytes = 0;
        std::string infoHash;     // 20 bytes, binary
    };

    DemoSeeder();
    ~DemoSeeder();
    DemoSeeder(const DemoSeeder&) = delete;
    DemoSeeder& operator=(const DemoSeeder&) = delete;

    // "none", "small" or "all"; false for anything else.
    static bool parseSet(const std::string& text, Set& set);

    // Generates what is missing, starts the tracker (on trackerPort, 0: a free
    // port) and the session and waits until every game is seeding and known to
    // the tracker. False with a reason on failure.
    bool start(const std::string& dataDir, Set set, int trackerPort, std::string& error);
    void stop();

    std::string announceUrl() const;
    int sessionPort() const { return m_sessionPort.load(); }
    const std::vector<Game>& games() const { return m_games; }

private:
    void run();

    std::string m_dataDir;
    std::vector<Game> m_games;
    std::unique_ptr<tvrtest::LoopbackTracker> m_tracker;
    std::thread m_thread;  // owns the session: adds, updates and removes the torrents
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sessionPort{0};
    std::mutex m_lock;  // guards m_state and m_stateText
    std::condition_variable m_changed;
    enum class State { Starting, Seeding, Failed } m_state = State::Starting;
    std::string m_stateText;
};

}  // namespace devplatform
