// Purchased-game downloads: the seed request and answer, the three-running
// rule and its queue, counts on pause and delete, the re-check, the disk check,
// the commands' folders and the progress texts.
#include "StandIns.h"
#include "library/CDownloadMgr.h"
#include "library/CGameManager.h"
#include "util/FilePath.h"
#include "util/Settings.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/statvfs.h>

using namespace libtest;

namespace {

// Gives each fixture a fresh folder under /tmp as its download root; the fixture's destructor
// removes it.
std::string MakeTempDir()
{
    char pattern[] = "/tmp/tvr-downloads-XXXXXX";
    return ::mkdtemp(pattern);
}

// Replaces the whole settings.ini, so keys from an earlier call are gone. It then reloads the file
// so the manager's next read sees the new values.
void WriteSettings(const std::string& lines)
{
    const std::string folder = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataConfigPath());
    Util::FilePathUtil::CreatePath(Util::FilePathUtil::GetAppDataConfigPath());
    std::ofstream(folder + "settings.ini") << lines;
    Util::Settings::Reload();
}

struct DownloadTest : ::testing::Test {
    RecordingHost host;
    RecordingTiles tiles;
    RecordingData data;
    RecordingDownloads engine;
    FakeSettings settings;
    FakeResources resources;
    // It is declared after host and tiles, which it is built from, so it is constructed after them
    // and destroyed before them.
    CGameManager manager{host, tiles};
    std::string root = MakeTempDir();

    // All services are registered, and the download root and seed route are set, before Init runs.
    DownloadTest()
    {
        host.core.RegisterInterface(L"call_tvrDataManager", &data);
        host.core.RegisterInterface(L"call_tvrDownloadMgr", &engine);
        host.core.RegisterInterface(L"call_tvrsettingwnd", &settings);
        host.core.RegisterInterface(L"call_tvrrccore", &resources);
        settings.downloadPath = Util::StringEncoding::fromUtf8(root);
        WriteSettings("SeedRoute=https://uc.test/user/game/download.do\n");
        manager.Init();
    }
    ~DownloadTest() override
    {
        // The manager's workers stop before the root folder is removed.
        manager.ReleaseWorkers();
        std::system(("rm -rf " + root).c_str());
    }
    CDownloadMgr& downloads() { return *manager.DownloadMgr(); }
    // Example: id 12 gives root/TvrDownload/ann/GID12/, the same folder DownloadFolder(host, 12)
    // yields in DownloadRootWithoutSettings.
    std::string Folder(int64_t id) { return root + "/TvrDownload/ann/GID" + std::to_string(id) + "/"; }
    // A game whose seed arrived: status 4 with seed and folder.
    void AddSeeded(int64_t id, int32_t status = GAME_STATUS_QUEUED, int64_t size = 1000)
    {
        // The record is named G<id>, which is the name the ReportAction lines carry, e.g. G50.
        PurchasedGameRecord r = Purchased(id, status, ("G" + std::to_string(id)).c_str());
        r.info.zipSize = size;
        std::snprintf(r.torrent, sizeof r.torrent, "/seeds/%lld.torrent", static_cast<long long>(id));
        std::snprintf(r.savepath, sizeof r.savepath, "%s", Folder(id).c_str());
        ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, r));
    }
    int32_t Status(int64_t id)
    {
        PurchasedGameRecord r;
        // -1 stands for a game the manager does not hold.
        return manager.GetPurchaseGame(id, r) ? r.status : -1;
    }
    std::vector<uint32_t> FrameMessages()
    {
        std::vector<uint32_t> out;
        for (const auto& m : host.frame())
            out.push_back(m.message);
        return out;
    }
};

}  // namespace

// Games run in call order while fewer than three run, so 50, 40 and 30 start while 20 and 10 wait.
// Only the running three reach the engine, and each is reported once with action 8001.
TEST_F(DownloadTest, ThreeRunLowestQueuedIdIsNextAndCountsFollowPauseAndDelete)
{
    for (int64_t id : {50, 40, 30, 20, 10})
        AddSeeded(id);
    for (int64_t id : {50, 40, 30, 20, 10})
        EXPECT_TRUE(downloads().StartDownload(id));
    EXPECT_EQ(downloads().RunningCount(), 3u);
    EXPECT_EQ(Status(50), GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(30), GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(20), GAME_STATUS_QUEUED);
    EXPECT_EQ(Status(10), GAME_STATUS_QUEUED);
    EXPECT_EQ(engine.log.lines().size(), 3u);
    EXPECT_EQ(engine.log.lines()[0], "0 /seeds/50.torrent " + Folder(50));
    EXPECT_EQ(host.log.count("ReportAction 8001 t G50"), 1u);

    // Pause frees a slot: the lowest queued id (10) starts.
    engine.log.clear();
    // In the engine log, a leading 0 adds a task with its seed and folder, and a 1 stops a task by
    // its seed alone. Here 40 stops and 10, the lowest queued id, is added.
    downloads().StopDownload(40, true);
    EXPECT_EQ(Status(40), GAME_STATUS_PAUSED);
    EXPECT_EQ(Status(10), GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(20), GAME_STATUS_QUEUED);
    EXPECT_EQ(downloads().RunningCount(), 3u);
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string>{"1 /seeds/40.torrent", "0 /seeds/10.torrent " + Folder(10)}));

    // Deleting a queued or a paused game leaves the count; deleting a running one frees a slot.
    downloads().DeleteDownload(20, false);
    downloads().DeleteDownload(40, false);
    EXPECT_EQ(downloads().RunningCount(), 3u);
    EXPECT_EQ(Status(20), GAME_STATUS_NOT_DOWNLOADED);
    // Nothing is queued any more, so the slot that 50 frees stays empty and two games run.
    downloads().DeleteDownload(50, false);
    EXPECT_EQ(downloads().RunningCount(), 2u);

    // Resume with a free slot runs at once without a disk check or report; with
    // three running it queues.
    AddSeeded(60, GAME_STATUS_PAUSED, int64_t(1) << 62);
    // Game 60 claims 2^62 bytes, more than any disk holds, so its running at once shows that
    // resuming skips the disk check.
    EXPECT_TRUE(downloads().ResumeDownload(60));
    EXPECT_EQ(Status(60), GAME_STATUS_DOWNLOADING);
    AddSeeded(70, GAME_STATUS_PAUSED);
    downloads().ResumeDownload(70);
    EXPECT_EQ(Status(70), GAME_STATUS_QUEUED);
    // Neither resume reports action 8001 or sends a frame notice such as disk full.
    EXPECT_EQ(host.log.count("ReportAction 8001 t G60"), 0u);
    EXPECT_TRUE(FrameMessages().empty());
}

TEST_F(DownloadTest, PauseAllAndDownloadAll)
{
    AddSeeded(1);
    AddSeeded(2);
    downloads().StartDownload(1);  // 5
    // 2 stays queued; 3 has no seed yet.
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(3, GAME_STATUS_NOT_DOWNLOADED));
    // Pausing also covers queued game 2, while game 3, which has no seed, keeps its status.
    manager.PauseAll();
    EXPECT_EQ(Status(1), GAME_STATUS_PAUSED);
    EXPECT_EQ(Status(2), GAME_STATUS_PAUSED);
    EXPECT_EQ(Status(3), GAME_STATUS_NOT_DOWNLOADED);
    EXPECT_EQ(downloads().RunningCount(), 0u);
    // Games 1 and 2 fill two slots, and game 3 queues while one seed query goes out for it.
    manager.DownloadAll();
    EXPECT_EQ(Status(1), GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(2), GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(3), GAME_STATUS_QUEUED);
    ASSERT_EQ(resources.queries.size(), 1u);  // the seed of game 3
    // None of the three is downloaded, so all of them count.
    EXPECT_EQ(manager.CountUninstalledGames(), 3);
}

TEST_F(DownloadTest, SeedRequestAndAnswer)
{
    // The id needs more than 32 bits, so the query, the folder and the record show whether it is
    // carried whole.
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(123456789012345, GAME_STATUS_QUEUED));
    ASSERT_TRUE(downloads().OpenDownLoadGame(123456789012345));
    const std::string seedFolder =
        Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath()) + "ann/SeedFile/";
    ASSERT_EQ(resources.queries.size(), 1u);
    // A query reads: the seed address with game_id and the session id, an arrow, the seed folder,
    // then the type, the priority and the word download.
    EXPECT_EQ(resources.queries[0], "https://uc.test/user/game/download.do?game_id=123456789012345&sid=sess-1 -> " +
                                        seedFolder + " type=5 priority=1 download");

    // The answer names the address in another case: still this game's.
    resources.answer("HTTPS://UC.TEST/user/game/download.do?game_id=123456789012345&sid=sess-1",
                     RcMgr::RC_STATE_AVAILABLE, seedFolder + "123456789012345.torrent");
    PurchasedGameRecord r;
    ASSERT_TRUE(manager.GetPurchaseGame(123456789012345, r));
    // The answer starts the queued game at once: the seed path and the game's own folder are
    // stored, a download time is set and the folder is made on disk.
    EXPECT_EQ(r.status, GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(std::string(r.torrent), seedFolder + "123456789012345.torrent");
    EXPECT_EQ(std::string(r.savepath), Folder(123456789012345));
    EXPECT_GT(r.downloadtime, 0);
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string>{"0 " + seedFolder + "123456789012345.torrent " +
                                                            Folder(123456789012345)}));
    struct stat st{};
    EXPECT_EQ(::stat(Folder(123456789012345).c_str(), &st), 0);
}

TEST_F(DownloadTest, SeedAnswersStartOnlyQueuedGamesAndFailuresReachTheFrame)
{
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(5, GAME_STATUS_QUEUED));
    ASSERT_TRUE(downloads().OpenDownLoadGame(5));
    const std::string url = "https://uc.test/user/game/download.do?game_id=5&sid=sess-1";
    // An answer saying the seed is still downloading changes nothing.
    resources.answer(url, RcMgr::RC_STATE_DOWNLOADING, "");
    EXPECT_EQ(Status(5), GAME_STATUS_QUEUED);
    // Paused before the seed came: the answer starts nothing.
    manager.SetGameStatus(5, GAME_STATUS_PAUSED);
    resources.answer(url, RcMgr::RC_STATE_AVAILABLE, "/seeds/5.torrent");
    EXPECT_EQ(Status(5), GAME_STATUS_PAUSED);
    EXPECT_TRUE(engine.log.lines().empty());

    // Resuming a game whose seed never came asks for it again.
    downloads().ResumeDownload(5);
    EXPECT_EQ(Status(5), GAME_STATUS_QUEUED);
    ASSERT_EQ(resources.queries.size(), 2u);
    // A NONE answer counts as a failure: the frame gets WM_MAINFRAME_DOWNLOAD_LINK_FAILED with the
    // game id in wParam.
    resources.answer(url, RcMgr::RC_STATE_NONE, "");
    const auto frame = host.frame();
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].message, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED);
    EXPECT_EQ(frame[0].wParam, 5);

    // No session or user: nothing asked.
    host.sid.clear();
    EXPECT_FALSE(downloads().OpenDownLoadGame(5));
    host.sid = L"sess-1";
    host.userName.clear();
    EXPECT_FALSE(downloads().OpenDownLoadGame(5));
    // Both refusals happen before any query, so the count stays at two.
    EXPECT_EQ(resources.queries.size(), 2u);
}

TEST_F(DownloadTest, SeedsComeOnlyOverHttps)
{
    struct Case {
        const char* settings;
        bool asked;
        const char* prefix;
    } cases[] = {
        {"SeedRoute=http://uc.test/user/game/download.do\n", false, ""},
        {"UserCenterHost=uc.example\n", true, "https://uc.example/user/game/download.do?game_id=9&sid="},
        {"UserCenterHost=http://uc.example\n", false, ""},
        {"", false, ""},
    };
    // Only https routes are asked. A bare UserCenterHost gets https prepended, while an http
    // route, an http host or no setting at all is refused with a link-failed notice and no query.
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(9, GAME_STATUS_QUEUED));
    for (const Case& c : cases) {
        // Each case replaces the whole settings file, so no case inherits another case's route.
        WriteSettings(c.settings);
        resources.queries.clear();
        host.clearFrame();
        EXPECT_EQ(downloads().OpenDownLoadGame(9), c.asked) << c.settings;
        if (c.asked) {
            ASSERT_EQ(resources.queries.size(), 1u);
            EXPECT_EQ(resources.queries[0].rfind(c.prefix, 0), 0u) << resources.queries[0];
        } else {
            EXPECT_TRUE(resources.queries.empty());
            EXPECT_EQ(FrameMessages(), (std::vector<uint32_t>{MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED}));
        }
    }
}

TEST_F(DownloadTest, FinishedReportsRecheckOnceThenComplete)
{
    settings.remindFinish = true;
    AddSeeded(7);
    AddSeeded(8);
    AddSeeded(9);
    AddSeeded(10);
    for (int64_t id : {7, 8, 9, 10})
        downloads().StartDownload(id);
    engine.log.clear();
    auto report = [&](const char* seed, int percent, ENUM_DOWNLOAD_STATUS status) {
        // Reports come from another thread, so they take the posted path; Pump then runs that work
        // here before the checks.
        std::thread worker([&] { engine.OnDownloadInfoUpdate(seed, 2048 * 1024, 1024 * 1024, 1500.5, percent, false, status); });
        worker.join();
        host.Pump();
    };
    manager.BindDownloadProgress(engine);
    // A first report of 100% while the engine still says downloading is not taken as done.
    report("/seeds/7.torrent", 100, DOWNLOAD_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(7), GAME_STATUS_DOWNLOADING);  // re-check: the engine takes it up again
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string>{"0 /seeds/7.torrent " + Folder(7)}));
    // FINISHED completes the game: its status becomes downloaded, action 8002 is reported, and
    // with remindFinish on there is one tray tip whose lParam is the game id.
    report("/seeds/7.torrent", 100, DOWNLOAD_STATUS_FINISHED);
    EXPECT_EQ(Status(7), GAME_STATUS_DOWNLOADED);
    EXPECT_EQ(host.log.count("ReportAction 8002 t G7"), 1u);
    ASSERT_EQ(host.frame().size(), 1u);
    EXPECT_EQ(host.frame()[0].message, MainFrameMsg::WM_MAINFRAME_TRAY_TIP);
    EXPECT_EQ(host.frame()[0].lParam, 7);
    EXPECT_EQ(Status(10), GAME_STATUS_DOWNLOADING);  // the queued game took the slot
    EXPECT_EQ(downloads().RunningCount(), 3u);

    // Progress texts reach the game's tiles while it downloads.
    manager.AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, Purchased(8, GAME_STATUS_DOWNLOADING));
    tiles.log.clear();
    report("/seeds/8.torrent", 50, DOWNLOAD_STATUS_DOWNLOADING);
    report("/seeds/unknown.torrent", 50, DOWNLOAD_STATUS_DOWNLOADING);
    report("/seeds/7.torrent", 50, DOWNLOAD_STATUS_DOWNLOADING);  // no longer downloading: skipped
    // 1500.5 KB/s is above 1024, so it shows as 1500.5 / 1024 = 1.47 MB/S, and a 2 MiB total with
    // 1 MiB done shows in MB. Game 8 gets one line per tile, one for each list it is in. The
    // unknown seed and game 7 add nothing.
    EXPECT_EQ(tiles.log.lines(), (std::vector<std::string>{"2:8 progress 1.47 MB/S 50% 1.00 MB / 2.00 MB",
                                                           "3:8 progress 1.47 MB/S 50% 1.00 MB / 2.00 MB"}));
    manager.UnbindDownloadProgress(engine);
}

// A download that receives nothing for a minute (its seed's tracker gone, no
// peer): the tile says it waits and the seed is asked for once more; the new
// seed's task takes over the download folder.
TEST_F(DownloadTest, StalledDownloadWaitsAndAsksForItsSeedAgainOnce)
{
    AddSeeded(11);
    downloads().StartDownload(11);
    manager.BindDownloadProgress(engine);
    engine.log.clear();
    // The tiles' progress texts, newest last.
    auto progress = [&] {
        std::vector<std::string> out;
        for (const std::string& line : tiles.log.lines())
            if (line.rfind("2:11 progress ", 0) == 0)
                out.push_back(line);
        return out;
    };
    auto report = [&](const std::string& seed, int64_t done, double speed) {
        std::thread worker([&] { engine.OnDownloadInfoUpdate(seed, 2048 * 1024, done, speed, 25, false,
                                                             DOWNLOAD_STATUS_DOWNLOADING); });
        worker.join();
        host.Pump();
    };
    const std::string waiting = "2:11 progress 下载等待中... 25% 0.50 MB / 2.00 MB";
    const std::string idle = "2:11 progress 0.00 KB/S 25% 0.50 MB / 2.00 MB";
    report("/seeds/11.torrent", 512 * 1024, 0.0);
    host.clockOffset += 59;
    report("/seeds/11.torrent", 512 * 1024, 0.0);
    // Two reports 59 seconds apart with no new byte still show the idle speed and ask for nothing.
    EXPECT_EQ(progress(), (std::vector<std::string>{idle, idle}));
    EXPECT_TRUE(resources.queries.empty());

    host.clockOffset += 1;
    // At exactly 60 seconds without a new byte, the tile shows the waiting text, the task is
    // stopped in the engine, the game goes back to queued and its seed is asked for again.
    report("/seeds/11.torrent", 512 * 1024, 0.0);
    EXPECT_EQ(progress().back(), waiting);
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string>{"1 /seeds/11.torrent"}));
    ASSERT_EQ(resources.queries.size(), 1u);
    EXPECT_EQ(resources.queries[0].rfind("https://uc.test/user/game/download.do?game_id=11&sid=", 0), 0u);
    EXPECT_EQ(Status(11), GAME_STATUS_QUEUED);
    EXPECT_EQ(downloads().RunningCount(), 0u);

    resources.answer("https://uc.test/user/game/download.do?game_id=11&sid=sess-1", RcMgr::RC_STATE_AVAILABLE,
                     "/seeds/new-11.torrent");
    EXPECT_EQ(Status(11), GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(engine.log.lines().back(), "0 /seeds/new-11.torrent " + Folder(11));
    // Still nothing from the new seed: it waits, but the seed is not asked for again.
    host.clockOffset += 120;
    report("/seeds/new-11.torrent", 512 * 1024, 0.0);
    EXPECT_EQ(progress().back(), waiting);
    EXPECT_EQ(resources.queries.size(), 1u);
    // Data again: the speed shows, and a later stall asks again.
    report("/seeds/new-11.torrent", 1024 * 1024, 10.0);
    EXPECT_EQ(progress().back(), "2:11 progress 10.00 KB/S 25% 1.00 MB / 2.00 MB");
    host.clockOffset += 60;
    // Done grew from 0.5 MiB to 1 MiB at the previous report, so the minute counts from there, and
    // sixty more seconds bring a second query.
    report("/seeds/new-11.torrent", 1024 * 1024, 0.0);
    EXPECT_EQ(resources.queries.size(), 2u);
    manager.UnbindDownloadProgress(engine);
}

// The engine's speed is an average that fades slowly after the last byte (the
// seeder went away, the disk filled): a minute without a new byte is a stall
// whatever speed is still reported.
TEST_F(DownloadTest, AMinuteWithoutANewByteIsAStallWhileTheSpeedFades)
{
    AddSeeded(11);
    downloads().StartDownload(11);
    manager.BindDownloadProgress(engine);
    auto report = [&](int64_t done, double speed) {
        std::thread worker([&] { engine.OnDownloadInfoUpdate("/seeds/11.torrent", 2048 * 1024, done, speed, 25,
                                                             false, DOWNLOAD_STATUS_DOWNLOADING); });
        worker.join();
        host.Pump();
    };
    // Done stays at 512 KiB while the speed falls over five 12-second steps. At the fifth step, 60
    // seconds have passed since the last new byte, so the stall is taken even though 2.0 is still
    // reported.
    report(512 * 1024, 800.0);
    for (double speed : {400.0, 120.0, 40.0, 9.0, 2.0}) {
        host.clockOffset += 12;
        report(512 * 1024, speed);
    }
    const std::vector<std::string> lines = tiles.log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2:11 progress 下载等待中... 25% 0.50 MB / 2.00 MB"), lines.end());
    EXPECT_EQ(resources.queries.size(), 1u) << "the seed is asked for again once";
    EXPECT_EQ(Status(11), GAME_STATUS_QUEUED);
    manager.UnbindDownloadProgress(engine);
}

// A download the engine reports failed (its folder cannot be written, the disk
// is full, the seed could not be taken up): the frame is told why once, the
// task leaves the engine with its files, the game can be started again and
// the queued game takes the slot.
TEST_F(DownloadTest, FailedDownloadTellsTheFrameWhyOnceAndFreesItsSlot)
{
    // Each errno maps to one notice; 0, meaning no errno, counts as a link failure.
    const struct {
        int error;
        uint32_t notice;
    } rows[] = {{ENOSPC, MainFrameMsg::WM_MAINFRAME_DISK_FULL},
                {EROFS, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE},
                {EACCES, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE},
                {ENOENT, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FILES_LOST},
                {0, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED}};
    manager.BindDownloadProgress(engine);
    int64_t id = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        host.clearFrame();
        // Three run, a fourth waits.
        const int64_t failing = ++id, queued = id + 3;
        // Example: the first row uses ids 101 to 104, with 104 queued, and the next row starts at
        // 105.
        for (int64_t game = failing; game <= queued; ++game) {
            AddSeeded(game);
            downloads().StartDownload(game);
        }
        id = queued;
        ASSERT_EQ(Status(queued), GAME_STATUS_QUEUED);
        engine.log.clear();
        const std::string seed = "/seeds/" + std::to_string(failing) + ".torrent";
        // The failing seed is given the row's errno in the fake engine.
        engine.errors[seed] = row.error;
        // The worker reports the failed task each second until it is deleted.
        for (int pass = 0; pass < 3; ++pass) {
            std::thread worker([&] { engine.OnDownloadInfoUpdate(seed, 4096, 0, 0.0, 0, false, DOWNLOAD_STATUS_FAILED); });
            worker.join();
            host.Pump();
        }
        // Three failed reports bring a single notice, whose wParam is the failing id.
        ASSERT_EQ(host.frame().size(), 1u);
        EXPECT_EQ(host.frame()[0].message, row.notice);
        EXPECT_EQ(host.frame()[0].wParam, failing);
        EXPECT_EQ(Status(failing), GAME_STATUS_NOT_DOWNLOADED);
        EXPECT_EQ(Status(queued), GAME_STATUS_DOWNLOADING);
        EXPECT_EQ(downloads().RunningCount(), 3u);
        // The failed task is stopped without deleting its files, and then the queued game is
        // added.
        EXPECT_EQ(engine.log.lines(),
                  (std::vector<std::string>{"1 " + seed, "0 /seeds/" + std::to_string(queued) + ".torrent " + Folder(queued)}));
        // Deleting all four games empties the engine, so the next row starts with none running.
        for (int64_t game = failing; game <= queued; ++game)
            downloads().DeleteDownload(game, false);
        ASSERT_EQ(downloads().RunningCount(), 0u);
    }
    manager.UnbindDownloadProgress(engine);
}

TEST_F(DownloadTest, DiskCheckNeedsMoreThanTheSize)
{
    // The nearest existing folder counts: the download folder does not exist yet.
    settings.downloadPath = Util::StringEncoding::fromUtf8(root + "/not/yet/made");
    // free is f_bavail times f_frsize. The pass is retried, up to 20 times, when the free space
    // moved between the two readings.
    for (int attempt = 0; attempt < 20; ++attempt) {
        struct statvfs before{}, after{};
        ASSERT_EQ(::statvfs(root.c_str(), &before), 0);
        const int64_t free = static_cast<int64_t>(before.f_bavail) * before.f_frsize;
        const bool equal = downloads().HasEnoughDiskSpace(free);
        const bool less = downloads().HasEnoughDiskSpace(free - 1);
        ::statvfs(root.c_str(), &after);
        if (before.f_bavail != after.f_bavail)
            continue;  // someone else wrote to the disk meanwhile
        // A size equal to the free space fails and one byte less passes, so the check wants
        // strictly more room than the size.
        EXPECT_FALSE(equal);
        EXPECT_TRUE(less);
        break;
    }
    // A 2^62-byte game with an id of 2^40 is refused: it stays queued, nothing reaches the engine,
    // and DISK_FULL carries the full 64-bit id.
    AddSeeded(int64_t(1) << 40, GAME_STATUS_QUEUED, int64_t(1) << 62);
    EXPECT_FALSE(downloads().StartDownload(int64_t(1) << 40));
    const auto frame = host.frame();
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].message, MainFrameMsg::WM_MAINFRAME_DISK_FULL);
    EXPECT_EQ(frame[0].wParam, int64_t(1) << 40);  // the whole id
    EXPECT_EQ(Status(int64_t(1) << 40), GAME_STATUS_QUEUED);
    EXPECT_TRUE(engine.log.lines().empty());
}

TEST_F(DownloadTest, DownloadRootWithoutSettings)
{
    const std::string home = std::getenv("HOME");
    struct Case {
        bool service;
        std::wstring path;
        std::string root;
    } cases[] = {
        {false, L"", home + "/Games/Tolvaren/"},
        {true, L"", home + "/Games/Tolvaren/"},
        {true, L"relative/dir", home + "/Games/Tolvaren/"},
        {true, L"/data/games", "/data/games/"},
        {true, L"/data/games/", "/data/games/"},
    };
    for (const Case& c : cases) {
        host.core.remove(L"call_tvrsettingwnd");
        if (c.service)
            host.core.RegisterInterface(L"call_tvrsettingwnd", &settings);
        settings.downloadPath = c.path;
        // With no settings service, an empty path or a relative one, the root falls back to the
        // default folder under HOME. An absolute path ends with exactly one trailing slash.
        EXPECT_EQ(CDownloadMgr::DownloadRoot(host), c.root);
        EXPECT_EQ(CDownloadMgr::DownloadFolder(host, 12), c.root + "TvrDownload/ann/GID12/");
    }
    // With no settings service the disk check still serves (the default root).
    host.core.remove(L"call_tvrsettingwnd");
    EXPECT_TRUE(downloads().HasEnoughDiskSpace(1));
    host.userName.clear();
    // With no user name there is no folder at all.
    EXPECT_EQ(CDownloadMgr::DownloadFolder(host, 12), "");
}

TEST_F(DownloadTest, DeleteRemovesFilesOnlyFromTheGamesOwnFolder)
{
    AddSeeded(1, GAME_STATUS_PAUSED);
    PurchasedGameRecord foreign = Purchased(2, GAME_STATUS_PAUSED);
    std::strcpy(foreign.torrent, "/seeds/2.torrent");
    std::strcpy(foreign.savepath, "/home/someone/Documents/");
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, foreign);
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(3, GAME_STATUS_QUEUED));  // no seed yet
    // Game 1 is deleted with its files because its savepath is its own folder. Game 2's files lie
    // elsewhere, so it is only stopped. Game 3 has no seed, so the engine hears nothing about it.
    // All three end up not downloaded.
    downloads().DeleteDownload(1, false);
    downloads().DeleteDownload(2, false);
    downloads().DeleteDownload(3, false);
    EXPECT_EQ(engine.log.lines(), (std::vector<std::string>{"2 /seeds/1.torrent " + Folder(1), "1 /seeds/2.torrent"}));
    for (int64_t id : {1, 2, 3})
        EXPECT_EQ(Status(id), GAME_STATUS_NOT_DOWNLOADED);

    DownloadCommand empty{};
    empty.op = DOWNLOAD_CMD_ADD;
    std::strcpy(empty.name, "/seeds/x.torrent");
    // AddDownloadCommand refuses an add without a folder and a delete without a name, and neither
    // reaches the engine.
    EXPECT_FALSE(downloads().AddDownloadCommand(empty));  // no folder
    empty.op = DOWNLOAD_CMD_DELETE;
    empty.name[0] = '\0';
    EXPECT_FALSE(downloads().AddDownloadCommand(empty));  // no name
    EXPECT_EQ(engine.log.lines().size(), 2u);
}

TEST(DownloadTextTest, SpeedAndSizeTexts)
{
    struct Speed {
        ENUM_DOWNLOAD_STATUS status;
        double speed;
        std::wstring text;
    } speeds[] = {
        {DOWNLOAD_STATUS_DOWNLOADING, 0, L"0.00 KB/S"},
        {DOWNLOAD_STATUS_DOWNLOADING, 1024, L"1024.00 KB/S"},
        {DOWNLOAD_STATUS_DOWNLOADING, 1500.5, L"1.47 MB/S"},
        {DOWNLOAD_STATUS_UNKNOWN, 3.0 * 1024 * 1024, L"3.00 GB/S"},
        {DOWNLOAD_STATUS_DOWNLOADING, 4.0 * 1024 * 1024 * 1024, L"4096.00 GB/S"},
        {DOWNLOAD_STATUS_CHECKING_RESUME, 1500.5, L"正在检索下载文件..."},
        {DOWNLOAD_STATUS_CHECKING_FILES, 0, L"正在检索下载文件..."},
    };
    // Speeds are in KB/s and step up a unit, to GB at most, only above 1024: 1024 stays KB/S,
    // 1500.5 gives 1.47 MB/S and 3 × 1024² gives 3.00 GB/S. Either checking status shows the
    // checking text whatever the speed.
    for (const Speed& s : speeds)
        EXPECT_EQ(CDownloadMgr::SpeedText(s.status, s.speed), s.text);
    struct Size {
        int64_t total, done;
        std::wstring text;
    } sizes[] = {
        {0, 0, L"0.00 KB / 0.00 KB"},
        {1024 * 1024, 512 * 1024, L"512.00 KB / 1024.00 KB"},
        {2048 * 1024, 1024 * 1024, L"1.00 MB / 2.00 MB"},
        {int64_t(3) << 30, int64_t(1) << 29, L"0.50 GB / 3.00 GB"},
        {int64_t(5) << 40, 0, L"0.00 TB / 5.00 TB"},
        {int64_t(2048) << 40, int64_t(1) << 40, L"1.00 TB / 2048.00 TB"},
    };
    // Both sizes use the unit of the total, which steps up only above 1024 of the unit below, up
    // to TB. For example, a 3 GiB total shows 0.5 GiB done as 0.50 GB. SizeText takes the total
    // first but prints the done size first.
    for (const Size& s : sizes)
        EXPECT_EQ(CDownloadMgr::SizeText(s.total, s.done), s.text);
}
