// Purchased-game downloads end to end: the development platform serves the
// seeds over HTTPS, the real resource manager fetches them, the real
// download-manager plug-in downloads the games from loopback seeders.
#include "DevPlatformProcess.h"
#include "PluginHarness.h"
#include "SeededGame.h"
#include "StandIns.h"
#include "UnwritableFolders.h"
#include "library/CDownloadMgr.h"
#include "library/CGameManager.h"
#include "ResourceMgr.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace libtest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kPiece = 16 * 1024;

struct EndToEndTest : ::testing::Test {
    // One platform and one resource manager for the whole program, as in the
    // client: the resource manager's download task manager is process-wide and
    // keeps the trust store of the platform it first met.
    static inline std::unique_ptr<devplatform::DevPlatformProcess> platform;
    static inline std::unique_ptr<RcMgr::IRcMgr> resources;
    static void SetUpTestSuite()
    {
        platform = std::make_unique<devplatform::DevPlatformProcess>();
        ASSERT_TRUE(platform->start()) << platform->lastError();
    }
    static void TearDownTestSuite()
    {
        resources.reset();
        platform.reset();
    }
    devplatform::DevPlatformProcess& server = *platform;
    dlmgrtest::PluginHarness plugin;
    RecordingHost host;
    RecordingTiles tiles;
    RecordingData data;
    FakeSettings settings;
    std::unique_ptr<CGameManager> manager;
    std::string root;
    std::vector<std::unique_ptr<tvrtest::SeededGame>> games;

    void SetUp() override
    {
        ASSERT_TRUE(platform && platform->running());
        const int port = tvrtest::UnusedLoopbackPort();
        ASSERT_TRUE(server.writeClientSettings({{"SeedRoute", server.httpsBase() + "/user/game/download.do"},
                                                {"BtListenPort", std::to_string(port)},
                                                {"BtListenAddress", "127.0.0.1"},
                                                {"BtPeerDiscovery", "0"}}));
        Util::Settings::Reload();
        ASSERT_TRUE(plugin.load());
        if (!resources) {
            resources.reset(RcMgr::CRcManagerFactory::createNewRcManagerInstance(nullptr));
            resources->SetCachePath(L"");
        }
        root = fs::path(std::getenv("HOME")) / "e2e";
        fs::create_directories(root + "/downloads");
        settings.downloadPath = Util::StringEncoding::fromUtf8(root + "/downloads");
        plugin.core->RegisterInterface(L"call_tvrDataManager", &data);
        plugin.core->RegisterInterface(L"call_tvrsettingwnd", &settings);
        plugin.core->RegisterInterface(L"call_tvrrccore", resources.get());
        host.appCore = plugin.core;
        host.sid = L"demo-session-10001";
        host.idle = [this] { resources->ProcessQueue(); };
        manager = std::make_unique<CGameManager>(host, tiles);
        manager->Init();
        const int engine = DOWNLOAD_ENGINE_BT;
        ASSERT_TRUE(plugin.mgr->Start(engine));
        manager->BindDownloadProgress(*plugin.mgr);
    }
    void TearDown() override
    {
        if (plugin.mgr) {
            manager->UnbindDownloadProgress(*plugin.mgr);
            plugin.mgr->Stop();
        }
        host.Pump();
        manager.reset();
        plugin.unload();
        for (auto& game : games)
            game->stopSeeding();
    }

    // A game of the platform with its seed on the server and a seeder; with
    // withSetup, the game's package is the stand-in set-up program. Its record
    // declares its size, or declared when that is not negative.
    void AddGame(int64_t id, int64_t bytes, int uploadLimit, bool withSetup = false, int64_t declared = -1)
    {
        auto game = std::make_unique<tvrtest::SeededGame>();
        std::string why;
        ASSERT_TRUE(game->prepare(root + "/swarm" + std::to_string(id), "Game" + std::to_string(id),
                                  tvrtest::evenFileSet(3, bytes), kPiece, &why))
            << why;
        if (withSetup) {
            // The package is the set-up program itself: a seed of one file.
            const std::string content = game->seedParent() + "/setup.bin";
            fs::copy_file(FAKE_SETUP_PATH, content);
            ASSERT_TRUE(tvrtest::TestSeeder::makeTorrent(content, game->tracker.announceUrl(), kPiece,
                                                         game->torrentFile, &game->infoHash, &why))
                << why;
        }
        fs::create_directories(server.dataDir() + "/seeds");
        fs::copy_file(game->torrentFile, server.dataDir() + "/seeds/" + std::to_string(id) + ".torrent",
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(game->startSeeding(uploadLimit));
        games.push_back(std::move(game));
        PurchasedGameRecord r = Purchased(id, GAME_STATUS_NOT_DOWNLOADED, ("Game" + std::to_string(id)).c_str());
        r.info.zipSize = declared < 0 ? bytes : declared;
        std::wcscpy(r.info.setupName, L"setup.bin");
        std::wcscpy(r.info.exeName, L"game.bin");
        std::wcscpy(r.info.regKey, L"InstallPath");
        std::wcscpy(r.info.regPath, (L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Game" + std::to_wstring(id)).c_str());
        ASSERT_TRUE(manager->AddPurchaseGame(GAME_LIST_PURCHASED, r));
    }
    int32_t Status(int64_t id)
    {
        PurchasedGameRecord r;
        return manager->GetPurchaseGame(id, r) ? r.status : -1;
    }
    std::string Folder(int64_t id) { return root + "/downloads/TvrDownload/ann/GID" + std::to_string(id) + "/"; }
    tvrtest::SeededGame& Game(size_t index) { return *games[index]; }
};

}  // namespace

TEST_F(EndToEndTest, FourGamesThreeAtATimeThroughQueueRecheckAndFinish)
{
    for (int64_t id : {11, 12, 13, 14})
        AddGame(id, 384 * 1024, 96 * 1024);
    AddGame(15, 64 * 1024, 0);
    fs::remove(server.dataDir() + "/seeds/15.torrent");  // a game whose seed is missing

    manager->DownloadAll();
    for (int64_t id : {11, 12, 13, 14, 15})
        EXPECT_EQ(Status(id), GAME_STATUS_QUEUED);
    // While they run: never more than three downloads, the fourth waits with its seed.
    bool sawQueuedWithSeed = false, sawProgress = false;
    std::set<int64_t> passedThroughFive;
    ASSERT_TRUE(host.PumpUntil(
        [&] {
            int running = 0;
            for (int64_t id : {11, 12, 13, 14}) {
                PurchasedGameRecord r;
                manager->GetPurchaseGame(id, r);
                running += r.status == GAME_STATUS_DOWNLOADING;
                if (r.status == GAME_STATUS_DOWNLOADING)
                    passedThroughFive.insert(id);
                sawQueuedWithSeed |= r.status == GAME_STATUS_QUEUED && r.torrent[0] != '\0';
                EXPECT_LE(running, 3);
            }
            for (const auto& line : tiles.log.lines())
                sawProgress |= line.find(" progress ") != std::string::npos;
            bool done = true;
            for (int64_t id : {11, 12, 13, 14})
                done &= Status(id) == GAME_STATUS_DOWNLOADED;
            return done && Status(15) == GAME_STATUS_QUEUED && !host.frame().empty();
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(sawQueuedWithSeed);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(passedThroughFive.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        std::string why;
        EXPECT_TRUE(Game(i).matches(Folder(11 + static_cast<int64_t>(i)), &why)) << why;
    }
    // The missing seed reached the frame with the game's id.
    const auto frame = host.frame();
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].message, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_LINK_FAILED);
    EXPECT_EQ(frame[0].wParam, 15);
    // Started and finished reports, one each per game.
    for (int64_t id : {11, 12, 13, 14}) {
        EXPECT_EQ(host.log.count("ReportAction 8001 t Game" + std::to_string(id)), 1u);
        EXPECT_EQ(host.log.count("ReportAction 8002 t Game" + std::to_string(id)), 1u);
    }
    EXPECT_EQ(manager->DownloadMgr()->RunningCount(), 0u);

    // Delete with files removes the game's own folder and nothing beside it.
    std::ofstream(root + "/downloads/keep.txt") << "mine";
    manager->DownloadMgr()->DeleteDownload(11, false);
    ASSERT_TRUE(host.PumpUntil([&] { return !fs::exists(Folder(11)); }, std::chrono::seconds(30)));
    EXPECT_TRUE(fs::exists(Folder(12)));
    EXPECT_TRUE(fs::exists(root + "/downloads/keep.txt"));
    EXPECT_EQ(Status(11), GAME_STATUS_NOT_DOWNLOADED);
}

TEST_F(EndToEndTest, PauseAndResume)
{
    AddGame(21, 512 * 1024, 64 * 1024);
    manager->DownloadAll();
    // Running with some progress shown.
    ASSERT_TRUE(host.PumpUntil([&] {
        if (Status(21) != GAME_STATUS_DOWNLOADING)
            return false;
        for (const auto& line : tiles.log.lines())
            if (line.find(" progress ") != std::string::npos)
                return true;
        return false;
    })) << "status " << Status(21) << ", tile calls " << tiles.log.lines().size();
    manager->DownloadMgr()->StopDownload(21, true);
    EXPECT_EQ(Status(21), GAME_STATUS_PAUSED);
    EXPECT_EQ(manager->DownloadMgr()->RunningCount(), 0u);
    Game(0).seeder.setUploadLimit(0);
    manager->DownloadMgr()->ResumeDownload(21);
    EXPECT_EQ(Status(21), GAME_STATUS_DOWNLOADING);
    ASSERT_TRUE(host.PumpUntil([&] { return Status(21) == GAME_STATUS_DOWNLOADED; }, std::chrono::seconds(120)));
    std::string why;
    EXPECT_TRUE(Game(0).matches(Folder(21), &why)) << why;
}

TEST_F(EndToEndTest, DownloadedSetupInstallsTheGame)
{
    const std::string install = root + "/installed31";
    AddGame(31, 64 * 1024, 0, true);
    manager->DownloadAll();
    ASSERT_TRUE(host.PumpUntil([&] { return Status(31) == GAME_STATUS_DOWNLOADED; }, std::chrono::seconds(120)));
    ASSERT_TRUE(fs::is_regular_file(Folder(31) + "setup.bin"));
    // What the stand-in set-up program is to install (test scaffolding beside it).
    std::ofstream(Folder(31) + "fakesetup.conf")
        << "install_dir=" << install
        << "\nreg_root=HKEY_LOCAL_MACHINE\nreg_key=SOFTWARE\\Maker\\Game31\nreg_value=InstallPath\n"
           "exe_name=game.bin\nwrite_reg=1\nwrite_exe=1\n";
    // The user installs: the set-up program runs from the finished download.
    manager->SetGameStatus(31, GAME_STATUS_INSTALLING);
    ASSERT_TRUE(manager->LaunchPurchaseGame(GAME_LIST_PURCHASED, 31));
    ASSERT_TRUE(host.PumpUntil([&] { return Status(31) != GAME_STATUS_INSTALLING; }, std::chrono::seconds(30)));
    EXPECT_EQ(Status(31), GAME_STATUS_INSTALLED);
    PurchasedGameRecord r;
    manager->GetPurchaseGame(31, r);
    EXPECT_EQ(std::string(r.installpath), install);
}

// A download whose folder the engine cannot write (another user's folder, a
// file system that fills up before the declared size) fails in the engine: the
// frame is told why, once per game, and the game is back at 下载. (A folder on
// a read-only file system cannot even be made: that is refused before the
// engine, as a download that could not be set up.)
TEST_F(EndToEndTest, DownloadThatCannotWriteFailsAndTellsWhyOnce)
{
    // The engine's threads, and its session's, are an ordinary user's.
    manager->UnbindDownloadProgress(*plugin.mgr);
    plugin.mgr->Stop();
    {
        tvrtest::WithoutFileOverride asAUser;
        ASSERT_TRUE(plugin.mgr->Start(DOWNLOAD_ENGINE_BT));
    }
    manager->BindDownloadProgress(*plugin.mgr);
    std::map<int64_t, uint32_t> expected;  // game -> its notice
    int64_t id = 40;
    for (const tvrtest::UnwritableFolders::Folder& unwritable : tvrtest::UnwritableFolders::All()) {
        if (unwritable.error == EROFS)
            continue;
        if (unwritable.path.empty()) {
            std::cout << "skipped, cannot be made here: " << unwritable.what << "\n";
            continue;
        }
        SCOPED_TRACE(unwritable.what);
        ++id;
        settings.downloadPath = Util::StringEncoding::fromUtf8(unwritable.path + "/downloads" + std::to_string(id));
        if (unwritable.error == EACCES) {
            // The game's folder is there already, and is another user's.
            const std::string folder = CDownloadMgr::DownloadFolder(host, id);
            ASSERT_FALSE(folder.empty());
            fs::create_directories(folder);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        }
        AddGame(id, 3 * 1024 * 1024, 0, false, 64 * 1024);
        expected[id] = unwritable.error == ENOSPC ? MainFrameMsg::WM_MAINFRAME_DISK_FULL
                                                  : MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FOLDER_NOT_WRITABLE;
        // As 开始下载 does (the earlier games, back at 下载, stay there).
        manager->SetGameStatus(id, GAME_STATUS_QUEUED);
        ASSERT_TRUE(manager->DownloadMgr()->OpenDownLoadGame(id));
        ASSERT_TRUE(host.PumpUntil(
            [&] {
                for (const FrameMessage& m : host.frame())
                    if (m.wParam == id)
                        return true;
                return false;
            },
            std::chrono::seconds(120)))
            << "status " << Status(id);
        EXPECT_EQ(Status(id), GAME_STATUS_NOT_DOWNLOADED);
        EXPECT_EQ(manager->DownloadMgr()->RunningCount(), 0u);
    }
    // The later games took seconds: a notice repeated for a report of each
    // second would be here by now.
    std::map<int64_t, uint32_t> told;
    for (const FrameMessage& m : host.frame()) {
        EXPECT_EQ(told.count(m.wParam), 0u) << "game " << m.wParam << " told twice";
        told[m.wParam] = m.message;
    }
    EXPECT_EQ(told, expected);
}

// The game's download folder is removed while it downloads (rm -rf): the
// engine would finish a download of which nothing is on disk. It fails as a
// download whose files went instead, the frame says so once, and the game is
// back at 下载; started again, the download makes its folder again and
// completes there.
TEST_F(EndToEndTest, AGameWhoseFolderIsRemovedMidwayTellsTheFrameAndDownloadsAgain)
{
    AddGame(51, 2 * 1024 * 1024, 256 * 1024);  // several seconds of download
    manager->SetGameStatus(51, GAME_STATUS_QUEUED);
    ASSERT_TRUE(manager->DownloadMgr()->OpenDownLoadGame(51));
    ASSERT_TRUE(host.PumpUntil([&] {
        if (Status(51) != GAME_STATUS_DOWNLOADING)
            return false;
        for (const auto& line : tiles.log.lines())
            if (line.find(" progress ") != std::string::npos && line.find(" 0% ") == std::string::npos)
                return true;
        return false;
    })) << "status " << Status(51);
    fs::remove_all(Folder(51));
    ASSERT_TRUE(host.PumpUntil([&] { return !host.frame().empty(); }, std::chrono::seconds(120)))
        << "status " << Status(51);
    const auto frame = host.frame();
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].message, MainFrameMsg::WM_MAINFRAME_DOWNLOAD_FILES_LOST);
    EXPECT_EQ(frame[0].wParam, 51);
    EXPECT_EQ(Status(51), GAME_STATUS_NOT_DOWNLOADED);
    EXPECT_EQ(host.log.count("ReportAction 8002 t Game51"), 0u) << "reported downloaded";
    EXPECT_EQ(manager->DownloadMgr()->RunningCount(), 0u);

    // 下载 again.
    Game(0).seeder.setUploadLimit(0);
    manager->SetGameStatus(51, GAME_STATUS_QUEUED);
    ASSERT_TRUE(manager->DownloadMgr()->OpenDownLoadGame(51));
    ASSERT_TRUE(host.PumpUntil([&] { return Status(51) == GAME_STATUS_DOWNLOADED; }, std::chrono::seconds(120)))
        << "status " << Status(51);
    std::string why;
    EXPECT_TRUE(Game(0).matches(Folder(51), &why)) << why;
    EXPECT_EQ(host.frame().size(), 1u);
}

int main(int argc, char** argv)
{
    return tvrtest::UnwritableFolders::RunTests(argc, argv);
}
