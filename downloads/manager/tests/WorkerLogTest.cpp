// The BitTorrent worker with its session: when the session is made, and what
// it says reaches the module's log. (Not run under ThreadSanitizer: the
// BitTorrent library is not built for it.)
#include "BittorrentDownload.h"
#include "SeededGame.h"
#include "TvrDownloadMgr.h"
#include "torrent/TorrentSession.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "LoopbackPort.h"
#include "WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

struct Sink {
    std::vector<ENUM_DOWNLOAD_STATUS> statuses;
    void On(std::string, int64_t, int64_t, double, int, bool, ENUM_DOWNLOAD_STATUS status) {
        statuses.push_back(status);
    }
};

void writeLoopbackSettings(int port) {
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
    fs::create_directories(config);
    std::ofstream(config / "settings.ini") << "BtListenPort=" << port
                                           << "\nBtListenAddress=127.0.0.1\nBtPeerDiscovery=0\n";
    Util::Settings::Reload();
}

// Fired on the worker thread.
struct FinishWatch {
    std::atomic<bool> finished{false};
    void On(std::string, int64_t total, int64_t done, double, int, bool, ENUM_DOWNLOAD_STATUS status) {
        if (status == DOWNLOAD_STATUS_FINISHED && done == total)
            finished = true;
    }
};

// A plug-in started and shut down, its engine started and stopped, without a
// task never makes a BitTorrent session; the first task makes it and downloads.
// Once the last task is gone the session ends (it would keep waking its network
// thread in an idle client: nothing listens on its port any more), and the next
// task makes a new one that downloads as well.
TEST(BittorrentDownload, SessionLivesFromTheFirstTaskToTheLast) {
    const std::string root = dlmgrtest::makeTempRoot("dlsession");
    ASSERT_FALSE(root.empty());
    const int port = tvrtest::UnusedLoopbackPort();
    ASSERT_NE(port, 0);
    writeLoopbackSettings(port);
    tvrtest::SeededGame game;
    std::string why;
    ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(2, 2 << 20), 256 << 10, &why)) << why;
    ASSERT_TRUE(game.startSeeding());

    CTvrDownloadMgr mgr;
    FinishWatch watch;
    mgr.OnDownloadInfoUpdate += Util::MakeDelegate(&watch, &FinishWatch::On);
    ASSERT_EQ(mgr.Startup(nullptr), 0);
    ASSERT_NE(mgr.Bittorrent(), nullptr);
    EXPECT_FALSE(mgr.Bittorrent()->HasSession()) << "none at start-up";
    ASSERT_TRUE(mgr.Start(DOWNLOAD_ENGINE_BT));
    mgr.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_DELETE, game.torrentFile));
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return mgr.Bittorrent()->QueuedCommands() == 0; }, 30s, 10ms));
    EXPECT_NE(mgr.Stop(), 0);
    EXPECT_FALSE(mgr.Bittorrent()->HasSession()) << "a delete is no task";
    EXPECT_EQ(mgr.Shutdown(), 0);
    EXPECT_EQ(mgr.Bittorrent(), nullptr);

    ASSERT_EQ(mgr.Startup(nullptr), 0);
    ASSERT_TRUE(mgr.Start(DOWNLOAD_ENGINE_BT));
    for (const std::string folder : {root + "/dl/", root + "/again/"}) {
        SCOPED_TRACE(folder);
        watch.finished = false;
        mgr.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_ADD, game.torrentFile, folder));
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return watch.finished.load(); }, 120s, 20ms));
        EXPECT_TRUE(game.matches(folder, &why)) << why;
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return !tvrtest::AcceptsOnLoopback(port); }, 30s, 20ms))
            << "the session without a task still listens";
    }
    EXPECT_NE(mgr.Stop(), 0);
    EXPECT_FALSE(mgr.Bittorrent()->HasSession()) << "ended with the last task";
    EXPECT_EQ(mgr.Shutdown(), 0);
    mgr.OnDownloadInfoUpdate -= Util::MakeDelegate(&watch, &FinishWatch::On);
    game.stopSeeding();
    game.tracker.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

// The session's texts land in the module's log; nothing waits for anyone.
TEST(BittorrentDownload, SessionTextsGoToTheLog) {
    const std::string root = dlmgrtest::makeTempRoot("dlworker");
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
    fs::create_directories(config);
    std::ofstream(config / "settings.ini") << "BtListenPort=0\nBtListenAddress=127.0.0.1\nBtPeerDiscovery=0\n";
    Util::Settings::Reload();
    const std::wstring logFile = Util::StringEncoding::fromUtf8(root + "/dlmgr.log");
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Info, "TvrDownloadMgr", logFile, nullptr), 0);

    DownloadInfoDelegate delegate;
    Sink sink;
    delegate += Util::MakeDelegate(&sink, &Sink::On);
    {
        CDownloadReporter reporter(delegate);
        CBittorrentDownload worker(reporter);
        worker.CreateSession();
        ASSERT_TRUE(worker.HasSession());
        EXPECT_TRUE(fs::is_directory(Util::StringEncoding::toUtf8(CBittorrentDownload::TorrentFolder())));
        const std::string bad = root + "/bad.torrent";
        std::ofstream(bad) << "nonsense";
        ASSERT_TRUE(worker.Start());
        worker.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_ADD, bad.c_str(), (root + "/dl").c_str()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (worker.QueuedCommands() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(worker.Stop(), 0);
    }
    Util::Log::shutdown();
    std::ifstream in(root + "/dlmgr.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("TorrentSession | cannot add " + root + "/bad.torrent: not a valid seed file"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("add error"), std::string::npos);
    ASSERT_EQ(sink.statuses.size(), 1u);
    EXPECT_EQ(sink.statuses[0], DOWNLOAD_STATUS_FAILED);
    std::error_code ec;
    fs::remove_all(root, ec);
}

// A torrent whose files cannot be written stops in error in the session: a
// file stands where the game's folder goes, or where the download folder goes.
// The worker reports it FAILED (never finished) while it stays so, logs why
// once with the download task records' code of a bad path (-13), and a delete
// command ends it.
TEST(BittorrentDownload, ATorrentWhoseFilesCannotBeWrittenIsReportedFailed) {
    const std::string root = dlmgrtest::makeTempRoot("dlfailed");
    ASSERT_FALSE(root.empty());
    writeLoopbackSettings(0);
    const std::wstring logFile = Util::StringEncoding::fromUtf8(root + "/dlmgr.log");
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Info, "TvrDownloadMgr", logFile, nullptr), 0);
    tvrtest::SeededGame game;
    std::string why;
    ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(2, 2 << 20), 256 << 10, &why)) << why;
    ASSERT_TRUE(game.startSeeding());

    struct Reports {
        std::mutex lock;
        std::vector<ENUM_DOWNLOAD_STATUS> statuses;
        void On(std::string, int64_t, int64_t, double, int, bool, ENUM_DOWNLOAD_STATUS status) {
            std::lock_guard<std::mutex> hold(lock);
            statuses.push_back(status);
        }
        size_t count(ENUM_DOWNLOAD_STATUS status) {
            std::lock_guard<std::mutex> hold(lock);
            return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), status));
        }
        void clear() {
            std::lock_guard<std::mutex> hold(lock);
            statuses.clear();
        }
    } reports;
    DownloadInfoDelegate delegate;
    delegate += Util::MakeDelegate(&reports, &Reports::On);
    {
        CDownloadReporter reporter(delegate);
        CBittorrentDownload worker(reporter);
        ASSERT_TRUE(worker.Start());
        struct Case {
            const char* what;
            std::string folder;
            std::string blocker;  // the file in the way
        } cases[] = {
            {"a file where the game's folder goes", root + "/dl1/", root + "/dl1/Game"},
            {"a file where the download folder goes", root + "/dl2/", root + "/dl2"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            reports.clear();
            fs::create_directories(fs::path(c.blocker).parent_path());
            std::ofstream(c.blocker) << "in the way";
            worker.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_ADD, game.torrentFile, c.folder));
            EXPECT_TRUE(tvrtest::WaitUntil([&] { return reports.count(DOWNLOAD_STATUS_FAILED) >= 3; }, 90s, 20ms))
                << "reported failed, pass after pass";
            EXPECT_EQ(reports.count(DOWNLOAD_STATUS_FINISHED), 0u);
            worker.AddCommand(dlmgrtest::command(DOWNLOAD_CMD_DELETE, game.torrentFile));
            EXPECT_TRUE(tvrtest::WaitUntil([&] { return worker.QueuedCommands() == 0; }, 30s, 10ms));
        }
        EXPECT_NE(worker.Stop(), 0);
    }
    delegate -= Util::MakeDelegate(&reports, &Reports::On);
    Util::Log::shutdown();
    std::ifstream in(root + "/dlmgr.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string line = "ReportTask | " + game.torrentFile + " failed | error code: -13";
    size_t lines = 0;
    for (size_t at = text.str().find(line); at != std::string::npos; at = text.str().find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << "once per failure\n" << text.str();
    game.stopSeeding();
    game.tracker.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
