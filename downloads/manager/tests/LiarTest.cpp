// The download-manager plug-in's BitTorrent engine, loaded by the real
// application core, beside lying peers: an honest libtorrent seeder on
// 127.0.0.1 (the tracker's address too) that connects in, and a liar on
// 127.0.0.2 that comes back from a new port each time it is dropped.
#include "PluginHarness.h"
#include "LyingPeer.h"
#include "SeededGame.h"
#include "TestHelpers.h"

#include <libtorrent/torrent_info.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

using namespace dlmgrtest;
using Kind = tvrtest::LyingPeer::Kind;

namespace {

using dlmgrtest::allLogs;

int envNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

bool blocked(const std::string& logs, const std::string& address) {
    return logs.find("peer address " + address + " blocked") != std::string::npos;
}

// Each liar beside the honest seeder (2 MiB/s, so that the liar gets its
// share), TVR_LIAR_RUNS times (1), through the engine: a liar of random
// data; one that spoils one block a connection, rejects half of what it is
// asked and sends the true data otherwise; a slow one that spoils the first
// block of each piece. Every run finishes with the right data, the seeder's
// address is never blocked, and the liar is let in and asked for data at
// most twice.
TEST(DownloadMgrLiarTest, AnHonestSeederBesideALiarIsNeverKeptOut) {
    struct Case {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"random data", Kind::RandomData},
        {"one bad block a connection", Kind::SpoilsOneBlockPerConnection},
        {"first block of each piece, slowly", Kind::SpoilsFirstBlockOfEachPiece},
    };
    const std::string root = makeTempRoot("dlmgr-liars");
    ASSERT_FALSE(root.empty());
    tvrtest::SeededGame game;
    std::string why;
    ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(2, int64_t(envNumber("TVR_LIAR_MIB", 16)) << 20),
                             256 << 10, &why))
        << why;
    ASSERT_TRUE(game.startSeeding(2 << 20));
    const int runs = envNumber("TVR_LIAR_RUNS", 1);
    for (const Case& c : cases) {
        for (int run = 1; run <= runs; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            // A fresh core and engine (a session of their own) for each run.
            const int port = tvrtest::UnusedLoopbackPort();
            ASSERT_GT(port, 0);
            writeLoopbackSettings(port);
            const size_t logBefore = allLogs().size();
            PluginHarness harness;
            ASSERT_TRUE(harness.load());
            ASSERT_TRUE(harness.mgr->Start(DOWNLOAD_ENGINE_BT));
            const std::string folder =
                root + "/TvrDownload/user/GID" + std::to_string(int(c.kind)) + "-" + std::to_string(run) + "/";
            harness.mgr->AddCommand(command(DOWNLOAD_CMD_ADD, game.torrentFile, folder));
            ASSERT_TRUE(harness.listener.waitFor(
                game.torrentFile, [](const Report& r) { return r.status == DOWNLOAD_STATUS_DOWNLOADING; }));
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<tvrtest::LyingPeer> liar =
                c.kind == Kind::RandomData
                    ? std::make_unique<tvrtest::LyingPeer>("127.0.0.2", game.infoHash,
                                                           lt::torrent_info(game.torrentFile).num_pieces())
                    : std::make_unique<tvrtest::LyingPeer>("127.0.0.2", game.torrentFile, game.seedParent(), c.kind);
            liar->connect(port, 4);
            const bool finished = harness.listener.waitFor(
                game.torrentFile, [](const Report& r) { return r.status == DOWNLOAD_STATUS_FINISHED; },
                std::chrono::seconds(120));
            const tvrtest::LyingPeer::Tally tally = liar->tally();
            const std::string logs = allLogs().substr(logBefore);
            EXPECT_TRUE(finished) << logs;
            EXPECT_TRUE(game.matches(folder, &why)) << why;
            EXPECT_FALSE(blocked(logs, "127.0.0.1")) << logs;
            EXPECT_LE(tally.served, 2) << logs;
            std::cout << c.name << ", run " << run << ": "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               start)
                             .count()
                      << " ms; liar let in " << tally.letIn << " of " << tally.attempts << ", asked for data in "
                      << tally.served << ", kept out by address: " << (blocked(logs, "127.0.0.2") ? "yes" : "no")
                      << "\n";
            liar.reset();
            harness.unload();
        }
    }
    game.stopSeeding();
    game.tracker.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
