// The download-manager plug-in loaded by the real application core, its
// engines downloading a generated game from a seeder on 127.0.0.1.
#include "PluginHarness.h"
#include "SeededGame.h"
#include "UnwritableFolders.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace dlmgrtest;

namespace {

class DownloadMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempRoot("dlmgr");
        ASSERT_FALSE(root.empty());
        std::string why;
        ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(3, 6 << 20), 256 << 10, &why)) << why;
        writeLoopbackSettings(tvrtest::UnusedLoopbackPort());
        ASSERT_TRUE(harness.load());
        folder = root + "/TvrDownload/user/GID1001/";
    }
    void TearDown() override {
        harness.unload();
        game.stopSeeding();
        game.tracker.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    ITvrDownloadMgr& mgr() { return *harness.mgr; }
    Listener& listener() { return harness.listener; }
    void add(const std::string& seed, const std::string& path) { mgr().AddCommand(command(DOWNLOAD_CMD_ADD, seed, path)); }

    // True when no report names seed for a little over two passes.
    bool staysSilent(const std::string& seed) {
        const size_t before = listener().reportsFor(seed).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return listener().reportsFor(seed).size() == before;
    }

    // The whole download of the game through an engine, with its reports checked.
    void downloadsTheGame(int engine) {
        ASSERT_TRUE(game.startSeeding(2 << 20));  // slow enough to be seen downloading
        ASSERT_TRUE(mgr().Start(engine));
        EXPECT_FALSE(mgr().Start(engine)) << "one worker per engine";
        add(game.torrentFile, folder);
        add(game.torrentFile, folder);  // the second add of one seed does nothing
        ASSERT_TRUE(listener().waitFor(game.torrentFile,
                                       [](const Report& r) { return r.status == DOWNLOAD_STATUS_FINISHED; }));
        EXPECT_TRUE(staysSilent(game.torrentFile)) << "a finished task is dropped";

        const auto reports = listener().reportsFor(game.torrentFile);
        ASSERT_GE(reports.size(), 2u);
        const Report& last = reports.back();
        EXPECT_EQ(last.status, DOWNLOAD_STATUS_FINISHED);
        EXPECT_EQ(last.percent, 100);
        EXPECT_EQ(last.done, last.total);
        EXPECT_GE(last.total, (6 << 20) - 4096);
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                                [](const Report& r) { return r.status == DOWNLOAD_STATUS_FINISHED; }),
                  1);
        // The engine's rate is an average over its last second, so the very first
        // partial report may still say 0; a transfer that shows progress must show
        // a speed at some point.
        bool sawProgress = false, sawSpeed = false;
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_LT(reports[i].percent, 100) << "only the finished report says 100";
            if (reports[i].status == DOWNLOAD_STATUS_DOWNLOADING && reports[i].done > 0 &&
                reports[i].done < reports[i].total) {
                sawProgress = true;
                sawSpeed = sawSpeed || reports[i].speed > 0.0;
            }
        }
        EXPECT_TRUE(sawProgress) << "downloading reports with partial progress";
        EXPECT_TRUE(sawSpeed) << "a partial report shows the transfer's speed";
        std::string why;
        EXPECT_TRUE(game.matches(folder, &why)) << why;

        EXPECT_NE(mgr().Stop(), 0);
        EXPECT_EQ(mgr().Stop(), 0) << "nothing runs any more";
    }

    std::string root;
    std::string folder;
    tvrtest::SeededGame game;
    PluginHarness harness;
};

TEST_F(DownloadMgrTest, ServiceIsRegisteredUntilThePluginUnloads) {
    void* found = nullptr;
    ASSERT_EQ(harness.core->QueryInterface(L"call_tvrDownloadMgr", &found), 0);
    EXPECT_EQ(found, harness.mgr);
    harness.mgr->OnDownloadInfoUpdate -= Util::MakeDelegate(&harness.listener, &Listener::OnDownloadInfoUpdate);
    harness.mgr = nullptr;
    EXPECT_EQ(harness.plugins->UnloadPlugin(harness.pluginPath().c_str()), 0);
    found = nullptr;
    EXPECT_EQ(harness.core->QueryInterface(L"call_tvrDownloadMgr", &found), -1);
}

TEST_F(DownloadMgrTest, BittorrentEngineDownloadsTheGame) {
    downloadsTheGame(DOWNLOAD_ENGINE_BT);
}

TEST_F(DownloadMgrTest, VendorEngineDownloadsTheGame) {
    downloadsTheGame(DOWNLOAD_ENGINE_XLDL);
    // The library is loaded again by the next start.
    EXPECT_TRUE(mgr().Start(DOWNLOAD_ENGINE_XLDL));
}

// Both engines, as a new user meets a real tracker: it lists a stale peer
// (nothing listens) on the seeder's address before the seeder, and each
// downloader itself. Each engine still reaches the seeder and finishes.
TEST_F(DownloadMgrTest, BothEnginesReachTheSeederBesideAStalePeerOnItsAddress) {
    game.tracker.addStalePeer(game.infoHash, tvrtest::UnusedLoopbackPort());
    ASSERT_TRUE(game.startSeeding());
    for (int engine : {DOWNLOAD_ENGINE_BT, DOWNLOAD_ENGINE_XLDL}) {
        const std::string target = root + "/engine" + std::to_string(engine) + "/";
        ASSERT_TRUE(mgr().Start(engine)) << engine;
        add(game.torrentFile, target);
        EXPECT_TRUE(listener().waitFor(
            game.torrentFile,
            [&](const Report& r) { return r.status == DOWNLOAD_STATUS_FINISHED; }, std::chrono::seconds(45)))
            << "engine " << engine;
        std::string why;
        EXPECT_TRUE(game.matches(target, &why)) << "engine " << engine << ": " << why;
        EXPECT_NE(mgr().Stop(), 0);
        listener().clear();
    }
}

// The seeder goes away in the middle of the download and comes back on the
// same address and port, without calling the downloader itself (as a seeder
// cannot reach a downloader behind a NAT): the engine reaches it again and the
// task finishes within seconds. (Left to the library's own retry of a peer
// that failed, it took about a minute.)
TEST_F(DownloadMgrTest, BittorrentEngineReachesASeederThatComesBack) {
    const int port = tvrtest::UnusedLoopbackPort();
    ASSERT_GT(port, 0);
    game.seeder.setConnectsOut(false);
    ASSERT_TRUE(game.startSeeding(1 << 20, port));
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) { return r.done > 0; }));
    game.stopSeeding();
    // Until two reports in a row show no progress: the engine lost the seeder.
    const size_t before = listener().reportsFor(game.torrentFile).size();
    bool stalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stalled && std::chrono::steady_clock::now() < deadline) {
        const auto reports = listener().reportsFor(game.torrentFile);
        for (size_t i = before + 1; i < reports.size() && !stalled; ++i)
            stalled = reports[i].done == reports[i - 1].done;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(stalled);
    EXPECT_EQ(listener().reportsFor(game.torrentFile).back().status, DOWNLOAD_STATUS_DOWNLOADING);

    ASSERT_TRUE(game.startSeeding(0, port));
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(listener().waitFor(
        game.torrentFile, [](const Report& r) { return r.status == DOWNLOAD_STATUS_FINISHED; },
        std::chrono::seconds(30)));
    std::cout << "finished "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count()
              << " ms after the seeder came back\n";
    std::string why;
    EXPECT_TRUE(game.matches(folder, &why)) << why;
}

// A download into a folder it cannot write (a read-only file system, another
// user's folder, a disk that fills up) is reported failed by either engine,
// never "downloading" for good, and the log says why with the disk's first
// error: the BitTorrent worker with the download records' code (-13 for a
// folder that cannot be written, -1001 for a full disk), the vendor engine in
// its own log.
TEST_F(DownloadMgrTest, BothEnginesReportADownloadThatCannotWriteFailed) {
    ASSERT_TRUE(game.startSeeding());
    int run = 0;
    for (const tvrtest::UnwritableFolders::Folder& unwritable : tvrtest::UnwritableFolders::All()) {
        if (unwritable.path.empty()) {
            std::cout << "skipped, cannot be made here: " << unwritable.what << "\n";
            continue;
        }
        for (int engine : {DOWNLOAD_ENGINE_BT, DOWNLOAD_ENGINE_XLDL}) {
            SCOPED_TRACE(std::string(unwritable.what) + ", engine " + std::to_string(engine));
            const std::string target = unwritable.path + "/GID" + std::to_string(++run) + "/";
            {
                // The engine's threads, and the session's, are an ordinary user's.
                tvrtest::WithoutFileOverride asAUser;
                ASSERT_TRUE(mgr().Start(engine));
            }
            add(game.torrentFile, target);
            EXPECT_TRUE(listener().waitFor(game.torrentFile,
                                           [](const Report& r) { return r.status == DOWNLOAD_STATUS_FAILED; }));
            for (const Report& r : listener().reportsFor(game.torrentFile))
                EXPECT_NE(r.status, DOWNLOAD_STATUS_FINISHED);
            // Why it failed, for the user: the vendor engine tells no error number.
            EXPECT_EQ(mgr().TaskError(game.torrentFile), engine == DOWNLOAD_ENGINE_BT ? unwritable.error : 0);
            EXPECT_EQ(mgr().TaskError(game.torrentFile + ".other"), 0);
            EXPECT_NE(mgr().Stop(), 0);
            listener().clear();
            const std::string why = std::strerror(unwritable.error);
            const std::vector<std::string> parts =
                engine == DOWNLOAD_ENGINE_BT
                    ? std::vector<std::string>{"DOWNLOADMGR", game.torrentFile + " failed | error code: " +
                                                                  (unwritable.error == ENOSPC ? "-1001" : "-13") +
                                                                  " | system error: " +
                                                                  std::to_string(unwritable.error) + " | " + why,
                                               target}
                    : std::vector<std::string>{"XLDL", game.torrentFile + " failed: ", target, why};
            EXPECT_TRUE(logLineWith(parts)) << parts[1] << "\n" << allLogs();
        }
    }
}

TEST_F(DownloadMgrTest, SeedThatDoesNotParseIsReportedFailedEachTime) {
    const std::string bad = root + "/bad.torrent";
    std::ofstream(bad) << "<html><body>404</body></html>";
    for (int engine : {DOWNLOAD_ENGINE_BT, DOWNLOAD_ENGINE_XLDL}) {
        SCOPED_TRACE(engine);
        ASSERT_TRUE(mgr().Start(engine));
        const size_t before = listener().reportsFor(bad).size();
        auto failedReports = [&](size_t count) {
            return listener().waitFor(bad, [&](const Report&) {
                auto all = listener().reportsFor(bad);
                return all.size() >= before + count && all.back().status == DOWNLOAD_STATUS_FAILED;
            });
        };
        add(bad, folder);
        ASSERT_TRUE(failedReports(1));
        EXPECT_TRUE(staysSilent(bad)) << "reported once, not kept";
        add(bad, folder);  // not kept: the next add tries again
        ASSERT_TRUE(failedReports(2));
        const auto reports = listener().reportsFor(bad);
        EXPECT_EQ(reports.size(), before + 2);
        EXPECT_EQ(reports.back().percent, 0);
        EXPECT_EQ(reports.back().total, 0);
        EXPECT_NE(mgr().Stop(), 0);
    }
}

TEST_F(DownloadMgrTest, CheckOfPartialDataIsNotReportedFinished) {
    // Most of the game is on disk already, the rest has no seeder yet.
    fs::create_directories(folder);
    fs::copy(game.seedParent() + "/Game", folder + "Game", fs::copy_options::recursive);
    fs::resize_file(fs::path(folder) / game.files.back().relative, game.files.back().size / 3);
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_DOWNLOADING;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto reports = listener().reportsFor(game.torrentFile);
    ASSERT_GE(reports.size(), 3u);
    for (const Report& r : reports) {
        EXPECT_NE(r.status, DOWNLOAD_STATUS_FINISHED);
        EXPECT_LT(r.percent, 100);
        EXPECT_LT(r.done, r.total);
    }
    EXPECT_GT(reports.back().done, reports.back().total / 2);

    // The task goes on: a seeder completes it.
    ASSERT_TRUE(game.startSeeding());
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_FINISHED;
    }));
    EXPECT_TRUE(game.matches(folder));
}

TEST_F(DownloadMgrTest, DeleteKeepsFilesAndDeleteWithFilesRemovesTheTaskFolder) {
    ASSERT_TRUE(game.startSeeding(512 << 10));
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_DOWNLOADING && r.done > 0;
    }));
    mgr().AddCommand(command(DOWNLOAD_CMD_DELETE, game.torrentFile));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(staysSilent(game.torrentFile));
    EXPECT_TRUE(fs::exists(folder + "Game")) << "files kept";

    // Added again it resumes; then deleted with its files.
    add(game.torrentFile, folder);
    const size_t before = listener().reportsFor(game.torrentFile).size();
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [&](const Report&) {
        return listener().reportsFor(game.torrentFile).size() > before;
    }));
    mgr().AddCommand(command(DOWNLOAD_CMD_DELETE_FILES, game.torrentFile, folder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(root + "/TvrDownload/user")) << "only the task's own folder goes";
    EXPECT_TRUE(staysSilent(game.torrentFile));
}

TEST_F(DownloadMgrTest, DeleteWithFilesTouchesNoOtherFolder) {
    // An unknown task: its folder stays.
    const std::string other = root + "/TvrDownload/user/GID7/";
    fs::create_directories(other);
    std::ofstream(other + "save.dat") << "precious";
    const std::string unknownSeed = root + "/unknown.torrent";
    fs::copy_file(game.torrentFile, unknownSeed);
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    mgr().AddCommand(command(DOWNLOAD_CMD_DELETE_FILES, unknownSeed, other));

    // A known task named with another folder (here the whole download root):
    // the task goes with its own files, the folder named stays.
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report&) { return true; }));
    mgr().AddCommand(command(DOWNLOAD_CMD_DELETE_FILES, game.torrentFile, root + "/TvrDownload"));
    EXPECT_TRUE(staysSilent(game.torrentFile));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(fs::exists(other + "save.dat"));
    EXPECT_TRUE(fs::exists(root + "/TvrDownload/user"));

    // A command (op 3) that is no operation is taken and ignored.
    mgr().AddCommand(command(3, game.torrentFile, folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(listener().reportsFor(game.torrentFile).size() >= 1);
    EXPECT_TRUE(fs::exists(other + "save.dat"));
}

TEST_F(DownloadMgrTest, VendorEngineDeletesWithFiles) {
    ASSERT_TRUE(game.startSeeding(512 << 10));
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_XLDL));
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_DOWNLOADING && r.done > 0;
    }));
    std::ofstream(folder + "notes.txt") << "the user's";
    mgr().AddCommand(command(DOWNLOAD_CMD_DELETE_FILES, game.torrentFile, folder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(folder + "Game") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(folder + "Game"));
    EXPECT_TRUE(fs::exists(folder + "notes.txt")) << "the engine deletes only the task's files";
    EXPECT_TRUE(staysSilent(game.torrentFile));
}

TEST_F(DownloadMgrTest, UnknownEngineDoesNothing) {
    EXPECT_FALSE(mgr().Start(2));
    add(game.torrentFile, folder);
    EXPECT_EQ(mgr().Stop(), 0);
    // The BitTorrent engine never got the command.
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    EXPECT_TRUE(staysSilent(game.torrentFile));
    EXPECT_EQ(listener().count(), 0u);
    EXPECT_NE(mgr().Stop(), 0);
}

TEST_F(DownloadMgrTest, StopAndStartAgainForgetsTasksAndResumes) {
    ASSERT_TRUE(game.startSeeding(1 << 20));
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_DOWNLOADING && r.done > 0;
    }));
    EXPECT_NE(mgr().Stop(), 0);
    const size_t reported = listener().reportsFor(game.torrentFile).size();
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    EXPECT_TRUE(staysSilent(game.torrentFile)) << "the session holds nothing of the old tasks";
    EXPECT_EQ(listener().reportsFor(game.torrentFile).size(), reported);
    game.seeder.setUploadLimit(0);
    add(game.torrentFile, folder);
    ASSERT_TRUE(listener().waitFor(game.torrentFile, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_FINISHED;
    }));
    EXPECT_TRUE(game.matches(folder));
}

}  // namespace

namespace {

// Seed paths and folders that are not plain ASCII name one task throughout:
// add, progress reports and removal.
TEST_F(DownloadMgrTest, NonAsciiSeedPathNamesOneTask) {
    const std::string seed = root + "/种子 游戏.torrent";
    const std::string target = root + "/下载/TvrDownload/玩家/GID9/";
    fs::copy_file(game.torrentFile, seed);
    ASSERT_TRUE(game.startSeeding(1 << 20));
    ASSERT_TRUE(mgr().Start(DOWNLOAD_ENGINE_BT));
    add(seed, target);
    ASSERT_TRUE(listener().waitFor(seed, [](const Report& r) {
        return r.status == DOWNLOAD_STATUS_DOWNLOADING && r.done > 0;
    }));
    mgr().AddCommand(command(DOWNLOAD_CMD_DELETE_FILES, seed, target));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::exists(target) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(staysSilent(seed));
    for (const Report& r : listener().reports())
        EXPECT_EQ(r.name, seed);
}

}  // namespace

// The read-only and the full file systems are mounted in a mount namespace of
// the program's own.
int main(int argc, char** argv) {
    return tvrtest::UnwritableFolders::RunTests(argc, argv);
}
