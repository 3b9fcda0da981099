// The download-manager plug-in loaded by the real application core, both of
// its engines downloading from a seeder on 127.0.0.1 when the disk goes away
// mid-download: the download folder removed, or its disk (a small tmpfs only
// this program sees) filled by another program.
#include "PluginHarness.h"
#include "SeededGame.h"
#include "SmallDisk.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

using namespace dlmgrtest;
using Clock = std::chrono::steady_clock;

namespace {

using dlmgrtest::allLogs;
using dlmgrtest::logLineWith;

class DiskLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempRoot("dlmgr-diskloss");
        ASSERT_FALSE(root.empty());
        std::string why;
        // 16 MiB at 4 MiB/s: several seconds of download to take the disk from.
        ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(4, 16 << 20), 256 << 10, &why)) << why;
        ASSERT_TRUE(game.startSeeding(4 << 20));
        writeLoopbackSettings(tvrtest::UnusedLoopbackPort());
        ASSERT_TRUE(harness.load());
    }
    void TearDown() override {
        harness.unload();
        game.stopSeeding();
        game.tracker.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root;
    tvrtest::SeededGame game;
    PluginHarness harness;
};

// (BitTorrent engine, vendor engine) x (download folder removed, the
// torrent's own folder in it removed, disk filled by another program), each a
// few megabytes into the download: the task is reported failed within
// seconds, while its download would still run (the seeder is slowed for the
// folders), never finished, and the log says why with the system's error; the
// BitTorrent engine also tells the error number, which the main window turns
// into its notice.
TEST_F(DiskLossTest, ADownloadThatLosesItsDiskIsReportedFailedByEitherEngine) {
    struct Case {
        const char* what;
        const char* removed;  // below the download folder, for ENOENT
        int error;
    };
    int run = 0;
    for (int engine : {DOWNLOAD_ENGINE_BT, DOWNLOAD_ENGINE_XLDL}) {
        for (const Case c : {Case{"its folder removed", "", ENOENT}, Case{"the torrent's own folder removed", "Game", ENOENT},
                             Case{"its disk filled", "", ENOSPC}}) {
            SCOPED_TRACE(std::string(c.what) + ", engine " + std::to_string(engine));
            // The disk to fill: room for the whole download, and more.
            std::unique_ptr<tvrtest::SmallDisk> disk;
            if (c.error == ENOSPC)
                disk = std::make_unique<tvrtest::SmallDisk>(64 << 20);
            if (disk && disk->path().empty()) {
                std::cout << "skipped, no small disk here: " << c.what << "\n";
                continue;
            }
            const std::string target =
                (disk ? disk->path() : root + "/download") + "/GID" + std::to_string(++run) + "/";
            // 16 MiB at 1 MiB/s: the download lasts far beyond the session's look at its folders.
            game.seeder.setUploadLimit(c.error == ENOENT ? 1 << 20 : 4 << 20);
            ITvrDownloadMgr& mgr = *harness.mgr;
            ASSERT_TRUE(mgr.Start(engine));
            mgr.AddCommand(command(DOWNLOAD_CMD_ADD, game.torrentFile, target));
            const std::string removed = target + c.removed;
            ASSERT_TRUE(harness.listener.waitFor(game.torrentFile, [&](const Report& r) {
                return (r.done >= (2 << 20) && fs::exists(removed)) || r.status == DOWNLOAD_STATUS_FINISHED;
            }));
            ASSERT_NE(harness.listener.reportsFor(game.torrentFile).back().status, DOWNLOAD_STATUS_FINISHED)
                << "the download was over before its disk was taken";
            const auto taken = Clock::now();
            if (c.error == ENOENT)
                fs::remove_all(removed);
            else
                ASSERT_TRUE(disk->fill());
            EXPECT_TRUE(harness.listener.waitFor(
                game.torrentFile,
                [](const Report& r) {
                    return r.status == DOWNLOAD_STATUS_FAILED || r.status == DOWNLOAD_STATUS_FINISHED;
                },
                std::chrono::seconds(60)));
            std::cout << c.what << ", engine " << engine << ": reported "
                      << harness.listener.reportsFor(game.torrentFile).back().status << " after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count()
                      << " ms\n";
            for (const Report& r : harness.listener.reportsFor(game.torrentFile))
                EXPECT_NE(r.status, DOWNLOAD_STATUS_FINISHED);
            const Report failed = harness.listener.reportsFor(game.torrentFile).back();
            EXPECT_LT(failed.done, failed.total) << "told only once the download was over";
            EXPECT_EQ(mgr.TaskError(game.torrentFile), engine == DOWNLOAD_ENGINE_BT ? c.error : 0)
                << "the vendor engine tells no error number";
            EXPECT_NE(mgr.Stop(), 0);
            const std::string why = std::strerror(c.error);
            const std::vector<std::string> parts =
                engine == DOWNLOAD_ENGINE_BT
                    ? std::vector<std::string>{"DOWNLOADMGR", game.torrentFile + " failed | error code: ",
                                               " | system error: " + std::to_string(c.error) + " | " + why}
                    : std::vector<std::string>{"XLDL", game.torrentFile + " failed: ", why};
            EXPECT_TRUE(logLineWith(parts)) << parts[1] << "\n" << allLogs();
            harness.listener.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    tvrtest::SmallDisk::EnterPrivateMounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
