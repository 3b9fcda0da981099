// The client's BitTorrent session when the disk goes away under a running
// download: its folder removed, or its disk filled by another program. Real
// seeder and tracker on 127.0.0.1; the disks are small tmpfs mounts that only
// this program sees.
#include "torrent/TorrentSession.h"

#include "SeededGame.h"
#include "SmallDisk.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using libtorrent::TorrentSession;
using libtorrent::TorrentStatus;
using Clock = std::chrono::steady_clock;

namespace {

// What the session told its callbacks.
struct Told {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> logs;
    std::vector<libtorrent::eTorrentEvent> events;

    std::string all() {
        std::lock_guard<std::mutex> g(lock);
        std::string out;
        for (auto& [level, text] : logs)
            out += std::to_string(level) + " " + text + "\n";
        return out;
    }
    bool had(libtorrent::eTorrentEvent what) {
        std::lock_guard<std::mutex> g(lock);
        return std::find(events.begin(), events.end(), what) != events.end();
    }
};

class DiskLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvr-diskloss-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        std::string why;
        // 16 MiB at 4 MiB/s: several seconds of download to take the disk from.
        ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(4, 16 << 20), 256 << 10, &why)) << why;
        ASSERT_TRUE(game.startSeeding(4 << 20));
        session = std::make_unique<TorrentSession>(
            std::vector<std::string>{"-s", root + "/cache/", "-m", root + "/cache/.torrent/", "-i", "127.0.0.1"},
            [this](int level, const char* text) {
                std::lock_guard<std::mutex> g(told.lock);
                told.logs.emplace_back(level, text);
            },
            [this](libtorrent::eTorrentEvent what, const std::string&) {
                std::lock_guard<std::mutex> g(told.lock);
                told.events.push_back(what);
            },
            0);
    }
    void TearDown() override {
        session.reset();
        game.stopSeeding();
        game.tracker.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Asks the session for the game's status until pred holds or limit passes;
    // pump: whether the session handles its news in between (update()), as
    // every caller of it does.
    bool watch(const std::function<bool(const TorrentStatus&)>& pred, std::chrono::seconds limit, bool pump,
               TorrentStatus* last = nullptr) {
        return tvrtest::WaitUntil(
            [&] {
                if (pump)
                    session->update();
                TorrentStatus st;
                if (!session->get_status(game.torrentFile, st))
                    return false;
                if (last)
                    *last = st;
                return pred(st);
            },
            limit, std::chrono::milliseconds(20));
    }

    std::string root;
    tvrtest::SeededGame game;
    Told told;
    std::unique_ptr<TorrentSession> session;
};

// Mid-download the download's folder is removed, or another program fills
// its disk. Either way the download fails within seconds with what happened
// (no such file, no space left), is stopped, and is never said finished.
TEST_F(DiskLossTest, ADownloadThatLosesItsDiskFailsAndIsNeverFinished) {
    struct Case {
        const char* what;
        int error;
    };
    for (const Case c : {Case{"its folder removed", ENOENT}, Case{"its disk filled", ENOSPC}}) {
        SCOPED_TRACE(c.what);
        // The disk to fill: room for the whole download, and more.
        std::unique_ptr<tvrtest::SmallDisk> disk;
        if (c.error == ENOSPC)
            disk = std::make_unique<tvrtest::SmallDisk>(64 << 20);
        if (disk && disk->path().empty()) {
            std::cout << "skipped, no small disk here: " << c.what << "\n";
            continue;
        }
        const std::string target = (disk ? disk->path() : root + "/download") + "/GID1/";
        ASSERT_TRUE(session->add(game.torrentFile, target));
        TorrentStatus st;
        ASSERT_TRUE(watch([](const TorrentStatus& s) { return s.done >= (2 << 20); }, std::chrono::seconds(60), true, &st))
            << told.all();
        ASSERT_LT(st.done, st.total) << "the download was over before its disk was taken";
        const auto taken = Clock::now();
        if (c.error == ENOENT) {
            fs::remove_all(target);
        } else {
            ASSERT_TRUE(disk->fill());
        }
        EXPECT_TRUE(watch([](const TorrentStatus& s) { return !s.error.empty() || s.state == TorrentStatus::Finished; },
                          std::chrono::seconds(60), true, &st))
            << told.all();
        std::cout << c.what << ": " << (st.error.empty() ? "no failure" : "failed") << " after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count()
                  << " ms at " << st.done << " of " << st.total << " bytes: " << st.error << " (" << st.error_number
                  << ")\n";
        EXPECT_EQ(st.error_number, c.error) << st.error << "\n" << told.all();
        EXPECT_NE(st.error.find(std::strerror(c.error)), std::string::npos) << st.error;
        EXPECT_TRUE(st.paused) << "a failed download is stopped";
        EXPECT_NE(st.state, TorrentStatus::Finished);
        EXPECT_TRUE(told.had(libtorrent::TORRENT_EVENT_ERROR)) << told.all();
        EXPECT_FALSE(told.had(libtorrent::TORRENT_EVENT_FINISHED)) << told.all();
        // Asked again (as 下载 does: removed, then added), the download
        // makes its folder again and completes there.
        ASSERT_TRUE(session->del(game.torrentFile, false, false));
        if (c.error == ENOENT) {
            ASSERT_TRUE(session->add(game.torrentFile, target));
            EXPECT_TRUE(watch([](const TorrentStatus& s) { return s.state == TorrentStatus::Finished || !s.error.empty(); },
                              std::chrono::seconds(60), true, &st))
                << told.all();
            EXPECT_EQ(st.state, TorrentStatus::Finished) << st.error;
            std::string why;
            EXPECT_TRUE(game.matches(target, &why)) << why;
            ASSERT_TRUE(session->del(game.torrentFile, true, false));
        }
        std::lock_guard<std::mutex> g(told.lock);
        told.logs.clear();
        told.events.clear();
    }
}

// Mid-download a folder the download lies in is removed (or removed and made
// again, which a comparison by path alone would take for the same), or one
// file of it is deleted (and maybe another put in its place). The seeder is
// slowed so that the download would run well beyond the session's look at
// its folders and files: it fails with ENOENT while it still runs, and is
// never FINISHED. Resumed (as 下载 does for a download whose files were
// lost), it downloads what was lost and completes with the seeder's data.
TEST_F(DiskLossTest, ADownloadThatLosesItsFolderOrAFileFailsAndDownloadsAgainWhenResumed) {
    struct Case {
        const char* what;
        const char* removed;  // below the download folder, "" for the folder itself
        bool madeAgain;       // made again at once (a folder empty, a file with other data)
    };
    const Case cases[] = {
        {"the download folder removed", "", false},
        {"the torrent's own folder removed", "Game", false},
        {"the download folder removed and made again", "", true},
        {"the torrent's own folder removed and made again", "Game", true},
        {"one file deleted, its folders stay", "Game/data/file1.bin", false},
        {"one file deleted and another put in its place", "Game/data/file1.bin", true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 16 MiB at 1 MiB/s: the download lasts far beyond a look at its folders.
        game.seeder.setUploadLimit(1 << 20);
        const std::string target = root + "/download/GID" + std::to_string(++run) + "/";
        ASSERT_TRUE(session->add(game.torrentFile, target));
        TorrentStatus st;
        // What is removed must be there first: the library makes each file
        // when it writes the first piece of it.
        const std::string removed = target + c.removed;
        ASSERT_TRUE(watch([&](const TorrentStatus& s) { return s.done >= (2 << 20) && fs::exists(removed); },
                          std::chrono::seconds(60), true, &st))
            << told.all();
        ASSERT_LT(st.done, st.total) << "the download was over before its folder was taken";
        const auto taken = Clock::now();
        // On this thread, between two looks of the session (update()).
        fs::remove_all(removed);
        if (c.madeAgain && removed.ends_with(".bin"))
            std::ofstream(removed) << std::string(64 << 10, 'x');
        else if (c.madeAgain)
            fs::create_directories(target + "Game");
        EXPECT_TRUE(watch([](const TorrentStatus& s) { return !s.error.empty() || s.state == TorrentStatus::Finished; },
                          std::chrono::seconds(90), true, &st))
            << told.all();
        std::cout << c.what << ": " << (st.error.empty() ? "no failure" : "failed") << " after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count()
                  << " ms at " << st.done << " of " << st.total << " bytes: " << st.error << "\n";
        EXPECT_EQ(st.error_number, ENOENT) << st.error << "\n" << told.all();
        EXPECT_LT(st.done, st.total) << "told only once the download was over";
        EXPECT_TRUE(st.paused) << "a failed download is stopped";
        EXPECT_NE(st.state, TorrentStatus::Finished);
        EXPECT_TRUE(told.had(libtorrent::TORRENT_EVENT_ERROR)) << told.all();
        EXPECT_FALSE(told.had(libtorrent::TORRENT_EVENT_FINISHED)) << told.all();

        game.seeder.setUploadLimit(0);
        ASSERT_TRUE(session->resume(game.torrentFile));
        EXPECT_TRUE(watch([](const TorrentStatus& s) { return s.state == TorrentStatus::Finished || !s.error.empty(); },
                          std::chrono::seconds(90), true, &st))
            << told.all();
        EXPECT_EQ(st.state, TorrentStatus::Finished) << st.error << "\n" << told.all();
        std::string why;
        EXPECT_TRUE(game.matches(target, &why)) << why;
        ASSERT_TRUE(session->del(game.torrentFile, true, false));
        std::lock_guard<std::mutex> g(told.lock);
        told.logs.clear();
        told.events.clear();
    }
}

// A finished download is stopped, its folder (or the torrent's own folder
// inside it, or one file) removed, and it is started again: the library would go on seeding what is no longer there. It fails as
// a download whose files are missing; started once more, it downloads them.
TEST_F(DiskLossTest, AFinishedDownloadStartedAgainWithoutItsFilesFailsThenDownloadsThem) {
    int run = 0;
    for (const std::string removed : {"", "Game", "Game/data/file1.bin"}) {
        SCOPED_TRACE("removed: the download folder/" + removed);
        const std::string target = root + "/download/GID" + std::to_string(++run) + "/";
        ASSERT_TRUE(session->add(game.torrentFile, target));
        ASSERT_TRUE(watch([](const TorrentStatus& s) { return s.state == TorrentStatus::Finished; },
                          std::chrono::seconds(60), true))
            << told.all();
        ASSERT_TRUE(session->pause(game.torrentFile));
        fs::remove_all(target + removed);
        {
            std::lock_guard<std::mutex> g(told.lock);
            told.events.clear();
        }
        ASSERT_TRUE(session->resume(game.torrentFile));
        TorrentStatus st;
        ASSERT_TRUE(session->get_status(game.torrentFile, st));
        EXPECT_EQ(st.error_number, ENOENT) << st.error;
        EXPECT_NE(st.state, TorrentStatus::Finished);
        EXPECT_TRUE(st.paused);
        EXPECT_TRUE(told.had(libtorrent::TORRENT_EVENT_ERROR));

        ASSERT_TRUE(session->resume(game.torrentFile));
        EXPECT_TRUE(watch([](const TorrentStatus& s) { return s.state == TorrentStatus::Finished || !s.error.empty(); },
                          std::chrono::seconds(60), true, &st))
            << told.all();
        EXPECT_EQ(st.state, TorrentStatus::Finished) << st.error << told.all();
        std::string why;
        EXPECT_TRUE(game.matches(target, &why)) << why;
        ASSERT_TRUE(session->del(game.torrentFile, true, false));
    }
}

// The first disk error wins also for a caller that only asks for the status
// and never lets the session handle its news (update()): a full disk fails a
// write first, then the library stops the torrent on a read of what could not
// be written, with an error of its own. The status tells the write's error,
// and the failure has been announced by the time it is told.
TEST_F(DiskLossTest, TheStatusAloneTellsTheFirstDiskError) {
    for (const int64_t size : {int64_t(1) << 20, int64_t(64) << 20}) {
        const bool midway = size > (16 << 20);
        SCOPED_TRACE(midway ? "the disk filled midway" : "the disk full from the start");
        tvrtest::SmallDisk disk(size);
        if (disk.path().empty())
            GTEST_SKIP() << "no small disk here";
        const std::string target = disk.path() + "/GID3/";
        ASSERT_TRUE(session->add(game.torrentFile, target));
        TorrentStatus st;
        if (midway) {
            ASSERT_TRUE(watch([](const TorrentStatus& s) { return s.done >= (2 << 20); }, std::chrono::seconds(60),
                              false, &st));
            ASSERT_TRUE(disk.fill());
        }
        ASSERT_TRUE(watch([](const TorrentStatus& s) { return !s.error.empty(); }, std::chrono::seconds(60), false, &st))
            << told.all();
        EXPECT_EQ(st.error_number, ENOSPC) << st.error;
        EXPECT_NE(st.error.find("file_write"), std::string::npos) << st.error;
        EXPECT_TRUE(told.had(libtorrent::TORRENT_EVENT_ERROR)) << told.all();
        ASSERT_TRUE(session->del(game.torrentFile, true, false));
        std::lock_guard<std::mutex> g(told.lock);
        told.events.clear();
    }
}

}  // namespace

int main(int argc, char** argv) {
    tvrtest::SmallDisk::EnterPrivateMounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
