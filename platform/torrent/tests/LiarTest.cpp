// The client's BitTorrent session beside lying peers: an honest libtorrent
// seeder on 127.0.0.1 (the tracker's address too) that connects in, and a liar
// on 127.0.0.2, or scripted peers on both addresses. Peers are told apart by
// address on loopback only (127.0.0.1 and 127.0.0.2).
#include "torrent/TorrentSession.h"

#include "LoopbackPort.h"
#include "LyingPeer.h"
#include "SeededGame.h"
#include "WaitUntil.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using libtorrent::TorrentSession;
using libtorrent::TorrentStatus;
using Kind = tvrtest::LyingPeer::Kind;

namespace {

constexpr int kLogWarning = 4;
constexpr int kLogInfo = 6;
constexpr int kLogDebug = 7;

// The session's log, for the test's checks and its failure messages.
class LogLines {
public:
    TorrentSession::LogCallback logger() {
        return [this](int level, const char* text) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lines.emplace_back(level, text);
        };
    }
    bool has(int level, const std::string& part) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [l, text] : m_lines)
            if (l == level && text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // True when a line of level holds every part.
    bool has(int level, const std::vector<std::string>& parts) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [l, text] : m_lines) {
            bool all = l == level;
            for (const std::string& part : parts)
                all = all && text.find(part) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }
    int count(int level, const std::string& part) {
        std::lock_guard<std::mutex> hold(m_lock);
        int n = 0;
        for (const auto& [l, text] : m_lines)
            n += l == level && text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string all() {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string out;
        for (const auto& [l, text] : m_lines)
            out += std::to_string(l) + " " + text + "\n";
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;  // guards m_lines, written on the test's thread and read by it
    std::vector<std::pair<int, std::string>> m_lines;
};

int envNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// Writes into folder the first half of each of the first pieces of game
// (within its first file), spoiled, and resume data in metadataFolder, as the
// session keeps it, saying those halves were downloaded and nothing else.
bool spoilFirstHalves(const tvrtest::SeededGame& game, int pieces, const std::string& folder,
                      const std::string& metadataFolder, std::string* why) {
    const lt::torrent_info info(game.torrentFile);
    if (game.files[0].size < int64_t(pieces) * info.piece_length()) {
        *why = "the first file is too small";
        return false;
    }
    const int blocks = info.piece_length() / (16 << 10);
    lt::add_torrent_params before;
    before.info_hashes = info.info_hashes();
    before.save_path = folder;
    for (const lt::announce_entry& tracker : info.trackers())
        before.trackers.push_back(tracker.url);
    before.have_pieces.resize(info.num_pieces(), false);
    std::ifstream seed(game.seedParent() + "/" + game.files[0].relative, std::ios::binary);
    fs::create_directories(fs::path(folder + "/" + game.files[0].relative).parent_path());
    std::ofstream spoiled(folder + "/" + game.files[0].relative, std::ios::binary);
    std::string bytes(size_t(info.piece_length() / 2), '\0');
    for (int piece = 0; piece < pieces; ++piece) {
        const int64_t at = int64_t(piece) * info.piece_length();
        if (!seed.seekg(at).read(bytes.data(), std::streamsize(bytes.size()))) {
            *why = "cannot read the seeder's data";
            return false;
        }
        for (char& c : bytes)
            c = char(~c);
        if (!spoiled.seekp(at).write(bytes.data(), std::streamsize(bytes.size())).flush()) {
            *why = "cannot write the spoiled data";
            return false;
        }
        lt::bitfield& written = before.unfinished_pieces[lt::piece_index_t(piece)];
        written.resize(blocks, false);
        for (int block = 0; block < blocks / 2; ++block)
            written.set_bit(block);
    }
    std::ostringstream name;
    name << info.info_hashes().get_best();
    fs::create_directories(metadataFolder);
    const std::vector<char> data = lt::write_resume_data_buf(before);
    std::ofstream out(metadataFolder + "/" + name.str() + ".resume", std::ios::binary);
    if (!out.write(data.data(), std::streamsize(data.size())).flush()) {
        *why = "cannot write the resume data";
        return false;
    }
    return true;
}

class LiarTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tvr-liars-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // TVR_LIAR_MIB: the torrent's size (8 MiB: a few seconds a run at the
        // seeder's 2 MiB/s; two files, each of 16 pieces of 256 KiB).
        std::string why;
        ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(2, int64_t(envNumber("TVR_LIAR_MIB", 8)) << 20),
                                 256 << 10, &why))
            << why;
    }
    void TearDown() override {
        session.reset();
        game.stopSeeding();
        game.tracker.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void makeSession() {
        session = std::make_unique<TorrentSession>(
            std::vector<std::string>{"-s", root + "/cache/", "-m", root + "/cache/.torrent/", "-i", "127.0.0.1"},
            log.logger(), nullptr, 0);
    }

    // Works the session, as the worker does but more often, until done holds.
    template <class Done>
    bool pumpUntil(Done done, std::chrono::seconds limit) {
        return tvrtest::WaitUntil(
            [&] {
                session->update();
                return done();
            },
            limit, std::chrono::milliseconds(20));
    }
    bool reaches(int state, std::chrono::seconds limit) {
        return pumpUntil(
            [&] {
                TorrentStatus st;
                return session->get_status(game.torrentFile, st) && st.state == state;
            },
            limit);
    }
    bool blocked(const std::string& address) { return log.has(kLogWarning, "peer address " + address + " blocked"); }

    std::string root;
    tvrtest::SeededGame game;
    LogLines log;
    std::unique_ptr<TorrentSession> session;
};

// Each liar beside the honest seeder (2 MiB/s, so that the liar gets its
// share), TVR_LIAR_RUNS times (1): a liar of random data; one that spoils
// one block a connection, rejects half of what it is asked and sends the true
// data otherwise; a slow one that spoils the first block of each piece. The
// library bans the honest seeder for its share in the pieces the last two
// spoil; only the session's own evidence keeps an address out. Every run
// finishes with the right data, the seeder's address (the tracker's too) is
// never blocked, and the liar, which comes back from a new port each time it
// is dropped, is let in and asked for data at most twice.
TEST_F(LiarTest, AnHonestSeederBesideALiarIsNeverKeptOut) {
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"random data", Kind::RandomData},
        {"one bad block a connection", Kind::SpoilsOneBlockPerConnection},
        {"first block of each piece, slowly", Kind::SpoilsFirstBlockOfEachPiece},
    };
    ASSERT_TRUE(game.startSeeding(2 << 20));
    const int runs = envNumber("TVR_LIAR_RUNS", 1);
    for (const Case& c : cases) {
        for (int run = 1; run <= runs; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            log.clear();
            makeSession();
            const std::string target = root + "/download/" + std::to_string(int(c.kind)) + "-" + std::to_string(run) + "/";
            ASSERT_TRUE(session->add(game.torrentFile, target));
            ASSERT_TRUE(reaches(TorrentStatus::Downloading, std::chrono::seconds(60)));
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<tvrtest::LyingPeer> liar =
                c.kind == Kind::RandomData
                    ? std::make_unique<tvrtest::LyingPeer>("127.0.0.2", game.infoHash,
                                                           lt::torrent_info(game.torrentFile).num_pieces())
                    : std::make_unique<tvrtest::LyingPeer>("127.0.0.2", game.torrentFile, game.seedParent(), c.kind);
            liar->connect(session->listen_port(), 4);
            EXPECT_TRUE(reaches(TorrentStatus::Finished, std::chrono::seconds(120))) << log.all();
            const tvrtest::LyingPeer::Tally tally = liar->tally();
            std::string why;
            EXPECT_TRUE(game.matches(target, &why)) << why;
            EXPECT_FALSE(blocked("127.0.0.1")) << log.all();
            EXPECT_LE(tally.served, 2) << log.all();
            std::cout << c.name << ", run " << run << ": "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               start)
                             .count()
                      << " ms; liar let in " << tally.letIn << " of " << tally.attempts << ", asked for data in "
                      << tally.served << ", sent " << tally.blocks << " bytes, kept out by address: "
                      << (blocked("127.0.0.2") ? "yes" : "no")
                      << "; library bans lifted: " << (log.has(kLogInfo, "without evidence are asked again") ? "yes" : "no")
                      << "\n";
            liar.reset();
            session.reset();
        }
    }
}

// Two scripted peers share every piece: an honest one on 127.0.0.1 that
// sends the true data but refuses the first block of each piece, and a liar
// on 127.0.0.2 that sends only those, spoiled. Every piece they fill fails;
// the library may ban both for their share in the failures, and drop the
// honest one as banned when it comes back from the same port (as a peer over
// uTP does, from its listen port). None of that is evidence against an
// address. Then an honest seeder on 127.0.0.1 comes, and the liar again:
// the pieces pass, the liar's blocks differ from the ones that passed, and
// only its address is blocked.
TEST_F(LiarTest, APeerTheLibraryBannedIsBlockedOnlyOnTheSessionsOwnEvidence) {
    makeSession();
    const std::string target = root + "/download/shared/";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(reaches(TorrentStatus::Downloading, std::chrono::seconds(60)));
    const int honestPort = tvrtest::UnusedLoopbackPort();
    ASSERT_GT(honestPort, 0);
    tvrtest::LyingPeer honest("127.0.0.1", game.torrentFile, game.seedParent(), Kind::HonestButFirstBlocks);
    honest.setSourcePort(honestPort);
    tvrtest::LyingPeer liar("127.0.0.2", game.torrentFile, game.seedParent(), Kind::SpoilsOnlyFirstBlocks);
    honest.connect(session->listen_port(), 2);
    liar.connect(session->listen_port(), 2);
    // Until pieces failed, or the peers ended every connection.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return log.count(kLogDebug, "hash for piece") >= 1 ||
                   (honest.waitDone(std::chrono::milliseconds(0)) && liar.waitDone(std::chrono::milliseconds(0)));
        },
        std::chrono::seconds(120)));
    // Mostly the library banned the honest peer and refused it when it came
    // back; not in every run (its end game decides who sends what).
    const tvrtest::LyingPeer::Tally refused = honest.tally();
    std::cout << "honest peer let in " << refused.letIn << " of " << refused.attempts << "\n";
    EXPECT_FALSE(blocked("127.0.0.1")) << log.all();

    ASSERT_TRUE(game.startSeeding(2 << 20));
    liar.connect(session->listen_port(), 2);
    EXPECT_TRUE(reaches(TorrentStatus::Finished, std::chrono::seconds(120))) << log.all();
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
    EXPECT_FALSE(blocked("127.0.0.1")) << log.all();
    EXPECT_TRUE(blocked("127.0.0.2")) << log.all();
}

// The first half of each of several pieces is on disk from before, spoiled,
// and the resume data says it was downloaded; the honest seeder sends the
// rest. Each of those pieces fails with the seeder its only sender, so the
// library bans it for its share in too many failed pieces, every run. The
// blocks written before name no sender and the seeder's blocks are not a
// whole piece, so that is no evidence against its address: its address (the
// tracker's too) is never blocked, and the spoiled pieces come again whole.
// When the ban stalls the download (the seeder's other connection may still
// end it), only a lift of the library's bans lets it finish.
TEST_F(LiarTest, ASeederTheLibraryBannedForBlocksWrittenBeforeIsNotBlocked) {
    // Enough for a ban even if the seeder's failures are shared between two
    // of its connections (the library bans after a few).
    constexpr int kSpoiledPieces = 16;
    const std::string target = root + "/download/resumed";
    std::string why;
    ASSERT_TRUE(spoilFirstHalves(game, kSpoiledPieces, target, root + "/cache/.torrent/", &why)) << why;
    makeSession();
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(reaches(TorrentStatus::Downloading, std::chrono::seconds(60))) << log.all();
    ASSERT_TRUE(game.startSeeding());
    EXPECT_TRUE(pumpUntil(
        [&] {
            TorrentStatus st;
            return blocked("127.0.0.1") ||
                   (session->get_status(game.torrentFile, st) && st.state == TorrentStatus::Finished);
        },
        std::chrono::seconds(120)))
        << log.all();
    EXPECT_FALSE(blocked("127.0.0.1")) << log.all();
    EXPECT_TRUE(game.matches(target, &why)) << why;
    std::cout << "library's bans lifted: " << (log.has(kLogInfo, "without evidence are asked again") ? "yes" : "no")
              << "\n";
}


// A download whose folder was removed after every piece passed, resumed: the
// library checks its files again and downloads every piece anew, beside a
// liar of random data this time, which is caught as in a first download.
TEST_F(LiarTest, ALiarIsCaughtInADownloadResumedAfterItsFilesWereLost) {
    makeSession();
    const std::string target = root + "/download/lost/";
    ASSERT_TRUE(session->add(game.torrentFile, target));
    ASSERT_TRUE(game.startSeeding());
    // The session is not worked meanwhile: it finds the folder gone when it
    // first sees the download finished.
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return game.matches(target); }, std::chrono::seconds(60),
                                  std::chrono::milliseconds(100)));
    std::error_code ec;
    fs::remove_all(target, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(pumpUntil(
        [&] {
            TorrentStatus st;
            return session->get_status(game.torrentFile, st) && !st.error.empty();
        },
        std::chrono::seconds(60)))
        << log.all();

    // Slower this time, so that the liar gets its share.
    game.stopSeeding();
    ASSERT_TRUE(game.startSeeding(2 << 20));
    ASSERT_TRUE(session->resume(game.torrentFile));
    ASSERT_TRUE(reaches(TorrentStatus::Downloading, std::chrono::seconds(60))) << log.all();
    tvrtest::LyingPeer liar("127.0.0.2", game.infoHash, lt::torrent_info(game.torrentFile).num_pieces());
    liar.connect(session->listen_port(), 4);
    EXPECT_TRUE(reaches(TorrentStatus::Finished, std::chrono::seconds(120))) << log.all();
    std::string why;
    EXPECT_TRUE(game.matches(target, &why)) << why;
    EXPECT_TRUE(blocked("127.0.0.2")) << log.all();
    EXPECT_FALSE(blocked("127.0.0.1")) << log.all();
}

}  // namespace
