// The client's BitTorrent session against a real seeder and tracker on 127.0.0.1.
#include "torrent/TorrentSession.h"

#include "LoopbackPort.h"
#include "LyingPeer.h"
#include "SeededGame.h"
#include "UnwritableFolders.h"

#include <libtorrent/torrent_info.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using libtorrent::TorrentSession;
using libtorrent::TorrentStatus;

namespace {

std::string makeTempRoot() {
    std::string pattern = (fs::temp_directory_path() / "tvr-torrent-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

struct Recorder {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> logs;
    std::vector<std::pair<libtorrent::eTorrentEvent, std::string>> events;

    TorrentSession::LogCallback logger() {
        return [this](int level, const char* text) {
            std::lock_guard<std::mutex> g(lock);
            logs.emplace_back(level, text);
        };
    }
    TorrentSession::EventCallback eventer() {
        return [this](libtorrent::eTorrentEvent e, const std::string& name) {
            std::lock_guard<std::mutex> g(lock);
            events.emplace_back(e, name);
        };
    }
    std::string all() {
        std::lock_guard<std::mutex> g(lock);
        std::string out;
        for (auto& [l, text] : logs)
            out += std::to_string(l) + " " + text + "\n";
        return out;
    }
    bool logged(int level, const std::string& part) {
        std::lock_guard<std::mutex> g(lock);
        for (auto& [l, text] : logs)
            if (l == level && text.find(part) != std::string::npos)
                return true;
        return false;
    }
    bool hadEvent(libtorrent::eTorrentEvent e, const std::string& name) {
        std::lock_guard<std::mutex> g(lock);
        for (auto& [what, n] : events)
            if (what == e && n == name)
                return true;
        return false;
    }
};

// aria2c (Debian's aria2) as a peer on 127.0.0.1, ended with the object.
class Aria2Peer {
public:
    // Runs aria2c with the options of a quiet loopback peer and extra.
    bool start(int port, const std::string& folder, const std::vector<std::string>& extra,
               const std::string& torrent, const std::string& logFile) {
        std::vector<std::string> args{"aria2c",
                                      "--dir=" + folder,
                                      "--listen-port=" + std::to_string(port),
                                      "--enable-dht=false",
                                      "--enable-dht6=false",
                                      "--bt-enable-lpd=false",
                                      "--enable-peer-exchange=false",
                                      "--console-log-level=warn",
                                      "--summary-interval=0",
                                      "--log-level=notice",
                                      "--log=" + logFile};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(torrent);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "aria2c", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            m_pid = -1;
        return m_pid > 0;
    }
    // Waits for aria2c to end by itself; its exit status, or -1 at the deadline.
    int wait(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    // Kills aria2c (it gets no time to tell the tracker).
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    ~Aria2Peer() { stop(); }

private:
    pid_t m_pid = -1;
};

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TorrentSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempRoot();
        ASSERT_FALSE(root.empty());
        std::string why;
        ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(3, 6 << 20), 256 << 10, &why)) << why;
    }
    void TearDown() override {
        session.reset();
        game.stopSeeding();
        game.tracker.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void makeSession(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-s", root + "/cache/", "-m", root + "/cache/.torrent/", "-i", "127.0.0.1"};
        args.insert(args.end(), extra.begin(), extra.end());
        session = std::make_unique<TorrentSession>(args, rec.logger(), rec.eventer(), 0);
    }

    // Polls the session (as the worker does, but faster) until pred holds or the deadline passes.
    template <class Pred>
    bool pollUntil(const std::string& name, Pred pred, std::set<int>* states = nullptr,
                   std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            session->update();
            TorrentStatus st;
            if (session->get_status(name, st)) {
                if (states)
                    states->insert(st.state);
                if (pred(st))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string root;
    tvrtest::SeededGame game;
    Recorder rec;
    std::unique_ptr<TorrentSession> session;
};

TEST_F(TorrentSessionTest, DownloadsFromLoopbackSeederAndReportsFinished) {
    ASSERT_TRUE(game.startSeeding());
    makeSession();
    EXPECT_GT(session->listen_port(), 0);
    const std::string target = root + "/download/GID1/";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    EXPECT_EQ(session->names(), std::vector<std::string>{game.torrentFile});

    std::set<int> states;
    TorrentStatus last;
    ASSERT_TRUE(pollUntil(
        game.torrentFile,
        [&](const TorrentStatus& st) {
            last = st;
            return st.state == TorrentStatus::Finished;
        },
        &states));
    EXPECT_EQ(last.total, last.done);
    EXPECT_GT(last.total, 6 << 19);
    EXPECT_FLOAT_EQ(last.progress, 1.0f);
    EXPECT_GE(last.total_download, last.total);
    EXPECT_TRUE(last.error.empty());
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
    session->update();
    EXPECT_TRUE(rec.hadEvent(libtorrent::TORRENT_EVENT_ADDED, game.torrentFile));
    EXPECT_TRUE(rec.hadEvent(libtorrent::TORRENT_EVENT_FINISHED, game.torrentFile));
}

// The tracker lists, as real trackers do, a stale peer (nothing listens) on the
// live seeder's address before the seeder, and the session itself. Peers are
// told apart by address and port: the stale one is refused and logged, the
// connection to itself bans only itself, and the seeder is reached.
TEST_F(TorrentSessionTest, AStalePeerAndItselfOnTheSeedersAddressDoNotHideTheSeeder) {
    const int stale = tvrtest::UnusedLoopbackPort();
    ASSERT_GT(stale, 0);
    game.tracker.addStalePeer(game.infoHash, stale);
    ASSERT_TRUE(game.startSeeding());
    makeSession();
    const std::string target = root + "/download/GID1/";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(
        game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }, nullptr,
        std::chrono::seconds(45)))
        << rec.all();
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
    // The refused peer is in the log at the info level, with its port.
    EXPECT_TRUE(rec.logged(6, std::to_string(stale))) << rec.all();
}

// A session that seeds is listed back to itself by the tracker and connects to
// itself; that must not ban its address, or every real peer there is dropped:
// a second session on 127.0.0.1 still downloads from it.
TEST_F(TorrentSessionTest, ASeedingSessionThatMeetsItselfStillServesPeersOnItsAddress) {
    makeSession();
    ASSERT_TRUE(session->add(game.torrentFile, game.seedParent()));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));
    ASSERT_TRUE(game.tracker.waitForPeer(game.infoHash, session->listen_port(), std::chrono::seconds(30)));
    // Give it the time to meet itself (the tracker answers at once and lists it).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        session->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    Recorder other;
    TorrentSession downloader({"-s", root + "/other/", "-m", root + "/other/.torrent/", "-i", "127.0.0.1"},
                              other.logger(), other.eventer(), 0);
    const std::string target = root + "/download/GID2/";
    ASSERT_TRUE(downloader.add(game.torrentFile, target));
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        session->update();
        downloader.update();
        TorrentStatus st;
        finished = downloader.get_status(game.torrentFile, st) && st.state == TorrentStatus::Finished;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(finished) << "seeder:\n" << rec.all() << "downloader:\n" << other.all();
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
}

// A peer that claims every piece and sends random data is banned by the
// library by its address and port; it comes back at once from another port,
// as such a peer does. It must stay out by its address (127.0.0.2), while an
// honest seeder on 127.0.0.1 completes the download.
TEST_F(TorrentSessionTest, APeerThatSentBadDataStaysOutByItsAddress) {
    makeSession();
    const std::string target = root + "/download/GID5/";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Downloading; }));
    const lt::torrent_info info(game.torrentFile);
    tvrtest::LyingPeer liar("127.0.0.2", game.infoHash, info.num_pieces());
    // The session works while the liar talks to it.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            session->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    };
    auto liarDone = [&] { return liar.waitDone(std::chrono::milliseconds(0)); };

    // Let in once: it lies, fails the hash check and is banned (the library's
    // ban is in the log at the info level).
    liar.connect(session->listen_port(), 1);
    ASSERT_TRUE(pumpUntil([&] { return liarDone() && rec.logged(6, "127.0.0.2"); })) << rec.all();
    ASSERT_EQ(liar.tally().letIn, 1) << rec.all();
    ASSERT_GT(liar.tally().blocks, 0) << "it sent its random blocks";

    // It comes back, again and again: every connection is refused at once.
    liar.connect(session->listen_port(), 4);
    ASSERT_TRUE(pumpUntil(liarDone)) << rec.all();
    const tvrtest::LyingPeer::Tally after = liar.tally();
    EXPECT_EQ(after.attempts, 5);
    EXPECT_EQ(after.letIn, 1) << "let in again after its ban";
    EXPECT_TRUE(rec.logged(4, "127.0.0.2")) << rec.all();
    std::cout << "the liar sent " << after.blocks << " bytes in " << after.letIn << " of " << after.attempts
              << " connections\n";

    // The honest seeder on 127.0.0.1 is not kept out with it.
    ASSERT_TRUE(game.startSeeding());
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; },
                          nullptr, std::chrono::seconds(60)))
        << rec.all();
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
}

// A liar on the address of the torrent's tracker (127.0.0.2) is kept out as a
// peer, but the tracker is still asked: it is the only one that knows of the
// honest seeder, which does not reach the session itself.
TEST_F(TorrentSessionTest, ATrackerOnAKeptOutAddressIsStillAsked) {
    tvrtest::LoopbackTracker tracker;
    ASSERT_TRUE(tracker.start(0, "127.0.0.2"));
    const std::string seed = root + "/liars-tracker.torrent";
    std::string infoHash;
    ASSERT_TRUE(tvrtest::TestSeeder::makeTorrent(game.seedParent() + "/Game", tracker.announceUrl(), 256 << 10, seed,
                                                 &infoHash));
    ASSERT_EQ(infoHash, game.infoHash);
    makeSession();
    const std::string target = root + "/download/GID6/";
    ASSERT_TRUE(session->add(seed, target));
    ASSERT_TRUE(pollUntil(seed, [](const TorrentStatus& st) { return st.state == TorrentStatus::Downloading; }));
    tvrtest::LyingPeer liar("127.0.0.2", game.infoHash, lt::torrent_info(seed).num_pieces());
    liar.connect(session->listen_port(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!rec.logged(4, "peer address 127.0.0.2 blocked") && std::chrono::steady_clock::now() < deadline) {
        session->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(rec.logged(4, "peer address 127.0.0.2 blocked")) << rec.all();

    game.seeder.setConnectsOut(false);
    ASSERT_TRUE(game.startSeeding());
    tracker.addStalePeer(game.infoHash, game.seeder.port());
    EXPECT_TRUE(pollUntil(seed, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }, nullptr,
                          std::chrono::seconds(60)))
        << rec.all();
    EXPECT_FALSE(rec.logged(4, "IP filter")) << rec.all();
    session.reset();
    tracker.stop();
}

// A download whose files cannot be written fails: the session stops it and
// reports it with the first error its disk gave (a full disk is "no space",
// not whatever came after it), logged once as an error, instead of leaving it
// "downloading" at 0 % while the library retries every few minutes.
TEST_F(TorrentSessionTest, ADownloadThatCannotWriteFailsWithItsFirstDiskError) {
    ASSERT_TRUE(game.startSeeding());
    int run = 0;
    for (const tvrtest::UnwritableFolders::Folder& folder : tvrtest::UnwritableFolders::All()) {
        SCOPED_TRACE(folder.what);
        if (folder.path.empty()) {
            std::cout << "skipped, cannot be made here: " << folder.what << "\n";
            continue;
        }
        tvrtest::WithoutFileOverride asAUser;  // the session's threads too
        makeSession();
        const std::string target = folder.path + "/GID" + std::to_string(++run) + "/";
        ASSERT_TRUE(session->add(game.torrentFile, target));
        TorrentStatus failed;
        ASSERT_TRUE(pollUntil(game.torrentFile, [&](const TorrentStatus& st) {
            failed = st;
            return !st.error.empty();
        })) << rec.all();
        EXPECT_EQ(failed.error_number, folder.error) << failed.error;
        EXPECT_NE(failed.error.find(std::strerror(folder.error)), std::string::npos) << failed.error;
        EXPECT_TRUE(failed.paused) << "a failed download is stopped";
        EXPECT_NE(failed.state, TorrentStatus::Finished);
        // It stays so, with the same reason, whatever the library meets later.
        for (int i = 0; i < 20; ++i) {
            session->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        TorrentStatus later;
        ASSERT_TRUE(session->get_status(game.torrentFile, later));
        EXPECT_EQ(later.error, failed.error);
        EXPECT_EQ(later.error_number, folder.error);
        EXPECT_TRUE(rec.hadEvent(libtorrent::TORRENT_EVENT_ERROR, game.torrentFile));
        size_t errors = 0;
        {
            std::lock_guard<std::mutex> g(rec.lock);
            for (auto& [level, text] : rec.logs)
                errors += level == 3 && text.find(game.torrentFile + " failed") != std::string::npos;
        }
        EXPECT_EQ(errors, 1u) << rec.all();
        session.reset();
        std::lock_guard<std::mutex> g(rec.lock);
        rec.logs.clear();
        rec.events.clear();
    }
}

// A write that fails on a read-only file system or in another user's folder
// only stops the library asking for data (its upload mode): it neither stops
// the torrent nor gives it an error, and may never read anything that would.
// A caller that only asks for the status, and never lets the session handle
// its news (update()), is still told the write's error, with the failure
// announced.
TEST_F(TorrentSessionTest, TheStatusAloneTellsAWriteThatFailed) {
    ASSERT_TRUE(game.startSeeding());
    int run = 0;
    for (const tvrtest::UnwritableFolders::Folder& folder : tvrtest::UnwritableFolders::All()) {
        SCOPED_TRACE(folder.what);
        if (folder.path.empty()) {
            std::cout << "skipped, cannot be made here: " << folder.what << "\n";
            continue;
        }
        tvrtest::WithoutFileOverride asAUser;  // the session's threads too
        makeSession();
        const std::string target = folder.path + "/GIDS" + std::to_string(++run) + "/";
        ASSERT_TRUE(session->add(game.torrentFile, target));
        TorrentStatus st;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(session->get_status(game.torrentFile, st));
            if (!st.error.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(st.error_number, folder.error) << st.error << "\n" << rec.all();
        EXPECT_TRUE(rec.hadEvent(libtorrent::TORRENT_EVENT_ERROR, game.torrentFile));
        session.reset();
        std::lock_guard<std::mutex> g(rec.lock);
        rec.logs.clear();
        rec.events.clear();
    }
}

// With no peer to reach, the session says so once the stall time ("-w") has
// passed, instead of downloading 0 % in silence.
TEST_F(TorrentSessionTest, ATorrentWithoutPeersIsWarnedAbout) {
    game.tracker.addStalePeer(game.infoHash, tvrtest::UnusedLoopbackPort());
    makeSession({"-w", "2"});
    ASSERT_TRUE(session->add(game.torrentFile, root + "/download/GID3/"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!rec.logged(4, "no peer for") && std::chrono::steady_clock::now() < deadline) {
        session->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(rec.logged(4, "no peer for")) << rec.all();
    size_t warnings = 0;
    for (int i = 0; i < 40; ++i) {
        session->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
        std::lock_guard<std::mutex> g(rec.lock);
        for (auto& [level, text] : rec.logs)
            warnings += level == 4 && text.find("no peer for") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1u) << "once per stall";
}

// A seeder that goes away in the middle of the download and comes back on the
// same address and port: the session, which has by then been refused by it,
// reaches it again and finishes, without waiting for the next regular announce
// or the library's slow retry of a peer that failed. The seeder does not call
// the session (as with a downloader behind a NAT): the session must reach it.
TEST_F(TorrentSessionTest, ASeederThatComesBackOnItsAddressIsReachedAgain) {
    const int port = tvrtest::UnusedLoopbackPort();
    ASSERT_GT(port, 0);
    game.seeder.setConnectsOut(false);
    ASSERT_TRUE(game.startSeeding(1 << 20, port));
    makeSession();
    ASSERT_TRUE(session->add(game.torrentFile, root + "/download/GID4/"));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.done > 0; })) << rec.all();
    game.stopSeeding();
    // Gone for the session: its next attempt to reach the seeder is refused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!rec.logged(6, ":" + std::to_string(port)) && std::chrono::steady_clock::now() < deadline) {
        session->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(rec.logged(6, ":" + std::to_string(port))) << rec.all();
    TorrentStatus partial;
    ASSERT_TRUE(session->get_status(game.torrentFile, partial));
    EXPECT_NE(partial.state, TorrentStatus::Finished) << "the seeder left before the end";

    ASSERT_TRUE(game.startSeeding(0, port));
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(pollUntil(
        game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }, nullptr,
        std::chrono::seconds(60)))
        << rec.all();
    std::cout << "finished "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count()
              << " ms after the seeder came back\n";
    std::string why;
    EXPECT_TRUE(game.matches(root + "/download/GID4/", &why)) << why;
}

// Against aria2c: the session downloads from aria2c seeding (a stale peer on
// the same address listed first), then seeds, meets itself, and aria2c
// downloads the game from it.
TEST_F(TorrentSessionTest, DownloadsFromAndSeedsToAria2c) {
    if (system("command -v aria2c >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "aria2c is missing (Debian package aria2)";
    game.tracker.addStalePeer(game.infoHash, tvrtest::UnusedLoopbackPort());
    Aria2Peer seeder;
    const int seederPort = tvrtest::UnusedLoopbackPort();
    ASSERT_TRUE(seeder.start(seederPort, game.seedParent(), {"--check-integrity=true", "--seed-ratio=0.0"},
                             game.torrentFile, root + "/aria2-seed.log"));
    ASSERT_TRUE(game.tracker.waitForPeer(game.infoHash, seederPort, std::chrono::seconds(30)))
        << readText(root + "/aria2-seed.log");

    makeSession();
    const std::string target = root + "/download/GID4/";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(
        game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }, nullptr,
        std::chrono::seconds(45)))
        << rec.all() << readText(root + "/aria2-seed.log");
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;

    // Now the session seeds what it downloaded, and aria2c alone downloads.
    seeder.stop();  // gone without a word to the tracker: one more stale entry
    Aria2Peer downloader;
    const std::string fetched = root + "/aria2-download";
    ASSERT_TRUE(downloader.start(tvrtest::UnusedLoopbackPort(), fetched,
                                 {"--seed-time=0", "--bt-stop-timeout=40"}, game.torrentFile,
                                 root + "/aria2-download.log"));
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (status == -1 && std::chrono::steady_clock::now() < deadline) {
        session->update();
        status = downloader.wait(std::chrono::seconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 0) << readText(root + "/aria2-download.log") << rec.all();
    EXPECT_TRUE(game.matches(fetched, &why)) << why;
}

TEST_F(TorrentSessionTest, RefusesSeedsThatCannotBeRead) {
    makeSession();
    const std::string garbage = root + "/garbage.torrent";
    std::ofstream(garbage) << "d8:announce this is not bencode";
    const std::string empty = root + "/empty.torrent";
    std::ofstream{empty};
    struct Case {
        std::string seed;
        const char* reason;
    } cases[] = {
        {garbage, "not a valid seed file"},
        {empty, "empty"},
        {root + "/missing.torrent", "no such seed file"},
        {root, "no such seed file"},  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_FALSE(session->add(c.seed, root + "/download/x"));
        TorrentStatus st;
        EXPECT_FALSE(session->get_status(c.seed, st));
        EXPECT_TRUE(rec.logged(3, c.reason));
        EXPECT_FALSE(session->del(c.seed, false, false));
    }
    EXPECT_TRUE(session->names().empty());
}

TEST_F(TorrentSessionTest, SameSeedTwiceIsRefused) {
    makeSession();
    ASSERT_TRUE(session->add(game.torrentFile, root + "/download/a", true));
    EXPECT_FALSE(session->add(game.torrentFile, root + "/download/b", true));
    // The same torrent under another name is refused too.
    const std::string copy = root + "/copy.torrent";
    fs::copy_file(game.torrentFile, copy);
    EXPECT_FALSE(session->add(copy, root + "/download/b", true));
    EXPECT_EQ(session->names().size(), 1u);
}

// A check runs to its end (progress 1) over partial data: that is no finished download.
TEST_F(TorrentSessionTest, CheckOfPartialDataIsNotFinished) {
    const std::string target = root + "/download/partial";
    fs::create_directories(target);
    fs::copy(game.seedParent() + "/Game", target + "/Game", fs::copy_options::recursive);
    // Cut the last file short: its tail must be downloaded, and nobody seeds.
    const auto last = fs::path(target) / game.files.back().relative;
    fs::resize_file(last, game.files.back().size / 2);
    makeSession();
    ASSERT_TRUE(session->add(game.torrentFile, target));

    std::set<int> states;
    TorrentStatus seen;
    ASSERT_TRUE(pollUntil(
        game.torrentFile,
        [&](const TorrentStatus& st) {
            seen = st;
            return st.state == TorrentStatus::Downloading;
        },
        &states));
    EXPECT_EQ(states.count(TorrentStatus::Finished), 0u);
    EXPECT_GT(seen.done, 0);
    EXPECT_LT(seen.done, seen.total);
    EXPECT_LT(seen.progress, 1.0f);

    // Once a seeder appears the same torrent completes.
    ASSERT_TRUE(game.startSeeding());
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
}

TEST_F(TorrentSessionTest, CompleteDataIsCheckedThenFinishedWithoutPeers) {
    const std::string target = root + "/download/complete";
    fs::create_directories(target);
    fs::copy(game.seedParent() + "/Game", target + "/Game", fs::copy_options::recursive);
    makeSession();
    ASSERT_TRUE(session->add(game.torrentFile, target));
    // Right after the add the torrent is checking (resume data first, then its files).
    TorrentStatus first;
    ASSERT_TRUE(session->get_status(game.torrentFile, first));
    EXPECT_TRUE(first.state == TorrentStatus::CheckingResume || first.state == TorrentStatus::CheckingFiles ||
                first.state == TorrentStatus::Finished)
        << first.state;
    std::set<int> states{first.state};
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; },
                          &states));
    EXPECT_EQ(states.count(TorrentStatus::Downloading), 0u);
    TorrentStatus st;
    ASSERT_TRUE(session->get_status(game.torrentFile, st));
    EXPECT_EQ(st.total_download, 0);
}

TEST_F(TorrentSessionTest, RemovalKeepsResumeDataUnlessForgotten) {
    ASSERT_TRUE(game.startSeeding());
    makeSession();
    const std::string target = root + "/download/GID2";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));

    ASSERT_TRUE(session->del(game.torrentFile, false, false));
    EXPECT_TRUE(session->names().empty());
    TorrentStatus st;
    EXPECT_FALSE(session->get_status(game.torrentFile, st));
    std::vector<fs::path> resumeFiles;
    for (auto& entry : fs::directory_iterator(root + "/cache/.torrent/"))
        resumeFiles.push_back(entry.path());
    ASSERT_EQ(resumeFiles.size(), 1u);
    EXPECT_EQ(resumeFiles[0].extension(), ".resume");
    EXPECT_TRUE(game.matches(target));

    // Added again, the torrent is known complete from its resume data.
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));
    ASSERT_TRUE(session->del(game.torrentFile, true, false));
    EXPECT_FALSE(fs::exists(resumeFiles[0]));
    EXPECT_TRUE(game.matches(target));
}

// The client killed while it downloads leaves resume data that no longer
// matches the files: the library rejects it and checks the files, and the
// download goes on. That is what happened, not an error anyone must act on.
TEST_F(TorrentSessionTest, ResumeDataThatNoLongerMatchesAfterAKillIsCheckedAndTheDownloadGoesOn) {
    ASSERT_TRUE(game.startSeeding());
    makeSession();
    const std::string target = root + "/download/GID4";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));
    ASSERT_TRUE(session->del(game.torrentFile, false, false));
    // The resume data says complete; the last file is cut short as a kill
    // during a later download leaves it.
    const auto last = fs::path(target) / game.files.back().relative;
    fs::resize_file(last, game.files.back().size / 2);

    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
    EXPECT_TRUE(rec.logged(6, "fast resume rejected")) << rec.all();
    EXPECT_FALSE(rec.logged(3, "resume")) << rec.all();
    EXPECT_FALSE(rec.hadEvent(libtorrent::TORRENT_EVENT_ERROR, game.torrentFile));
}

TEST_F(TorrentSessionTest, DeleteWithFilesRemovesOnlyTheTorrentsFiles) {
    ASSERT_TRUE(game.startSeeding());
    makeSession();
    const std::string target = root + "/download/GID3";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(pollUntil(game.torrentFile, [](const TorrentStatus& st) { return st.state == TorrentStatus::Finished; }));
    std::ofstream(target + "/notes.txt") << "the user's own file";
    std::ofstream(target + "/Game/saves.dat") << "another";

    ASSERT_TRUE(session->del(game.torrentFile, false, true));
    for (const auto& f : game.files)
        EXPECT_FALSE(fs::exists(fs::path(target) / f.relative)) << f.relative;
    EXPECT_TRUE(fs::exists(target + "/notes.txt"));
    EXPECT_TRUE(fs::exists(target + "/Game/saves.dat"));
    EXPECT_FALSE(fs::exists(root + "/cache/.torrent") && !fs::is_empty(root + "/cache/.torrent"));
}

TEST_F(TorrentSessionTest, UnknownArgumentsAreLoggedAndPortIsUsed) {
    // A free port: bind 0 through a first session, then reuse its number.
    int port = 0;
    {
        TorrentSession probe({"-i", "127.0.0.1"}, nullptr, nullptr, 0);
        port = probe.listen_port();
    }
    ASSERT_GT(port, 0);
    TorrentSession s({"-i", "127.0.0.1", "--bogus", "-s"}, rec.logger(), rec.eventer(), port);
    EXPECT_EQ(s.listen_port(), port);
    EXPECT_TRUE(rec.logged(4, "--bogus"));
    // "-s" without its folder is ignored as well.
    EXPECT_TRUE(rec.logged(4, "-s"));
}

}  // namespace

// The read-only and the full file systems are mounted in a mount namespace of
// the program's own.
int main(int argc, char** argv) {
    return tvrtest::UnwritableFolders::RunTests(argc, argv);
}
