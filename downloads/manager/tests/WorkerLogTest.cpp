// The BitTorrent worker with its session: what the session says reaches the
// module's log. (Not run under ThreadSanitizer: the BitTorrent library is not
// built for it.)
#include "BittorrentDownload.h"
#include "torrent/TorrentSession.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include "TestHelpers.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Sink {
    std::vector<ENUM_DOWNLOAD_STATUS> statuses;
    void On(std::string, int64_t, int64_t, double, int, bool, ENUM_DOWNLOAD_STATUS status) {
        statuses.push_back(status);
    }
};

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

}  // namespace
