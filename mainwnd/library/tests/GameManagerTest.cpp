// The game manager: records, tile lists, look-ups, the hover check and the
// status changes it makes itself, write-back at logout, and tile work arising
// on other threads.
#include "StandIns.h"
#include "library/CGameManager.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace libtest;

namespace {

// Makes a fresh folder under /tmp for each test. mkdtemp fills in the six X characters and creates
// the folder. The name it returns lives in pattern, so it is copied into the std::string before
// pattern goes out of scope.
std::string MakeTempDir()
{
    char pattern[] = "/tmp/tvr-library-XXXXXX";
    return ::mkdtemp(pattern);
}

// Creates or truncates a file so that the path exists. The hover checks below only need the
// executable to be present, so the shell header is just filler.
void Touch(const std::string& path)
{
    std::ofstream(path) << "#!/bin/sh\n";
}

// host, tiles and data are declared before manager, which is built from host and tiles. That order
// makes them exist when manager is constructed and outlive it on destruction. dir is a new
// temporary folder per test.
struct ManagerTest : ::testing::Test {
    RecordingHost host;
    RecordingTiles tiles;
    RecordingData data;
    CGameManager manager{host, tiles};
    std::string dir = MakeTempDir();

    // Registers the recording data service with the host's core, so the UpdatePurchaseGame,
    // UpdateLocalGame and DeleteLocalGame calls the tests check in data.log land in this recorder.
    ManagerTest() { host.core.RegisterInterface(L"call_tvrDataManager", &data); }
    // Removes the whole temporary folder, including the Installed and Empty folders and the files
    // touched inside it.
    ~ManagerTest() override { std::system(("rm -rf " + dir).c_str()); }

    // Returns -1 when no record has the id. No game status uses that value, so "absent" stays
    // distinct from every status 0..8 used below. GetPurchaseGame leaves r untouched on failure,
    // as a later test shows.
    int32_t Status(int64_t id)
    {
        PurchasedGameRecord r;
        return manager.GetPurchaseGame(id, r) ? r.status : -1;
    }
    // The result of FindPurchaseItem is not checked, so callers pass only ids they have already
    // added. The tile's view pointer is what HotEnter receives as the control under the mouse.
    const void* Ui(GameListKind kind, int64_t id) { return manager.FindPurchaseItem(kind, id)->GetItemUI(); }
};

}  // namespace

// Each case adds one game, hovers its tile and checks the status the manager moves it to. A tip is
// expected only when an installed or active game turns out not to be on disk.
TEST_F(ManagerTest, HoverMovesPurchasedStatusByWhatIsInstalled)
{
    // Where the game's executable lies and how the record finds it.
    const std::string installed = dir + "/Installed";
    ::mkdir(installed.c_str(), 0700);
    // Installed holds the executable game.bin and Empty does not; the registry values below point
    // at one or the other.
    Touch(installed + "/game.bin");
    const std::string empty = dir + "/Empty";
    ::mkdir(empty.c_str(), 0700);
    // Machine key Found/Path names the folder with the executable, and user key Empty/Path names
    // the folder without it.
    Platform::RegistryStore registry;
    ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::LocalMachine, L"SOFTWARE\\Maker\\Found", L"Path",
                                     Util::StringEncoding::fromUtf8(installed)));
    ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::CurrentUser, L"Software\\Maker\\Empty", L"Path",
                                     Util::StringEncoding::fromUtf8(empty)));

    // Names where a case's record points for its installation: a registry value (found, in the
    // user root, or missing), installpath with or without a trailing slash, or nothing.
    enum Where { kRegistry, kRegistryUser, kRegistryMissing, kInstallPath, kInstallPathNoSlash, kNothing };
    // before is the status stored, after the status expected once hovered, and tip whether the
    // frame must get the "game is gone" tip.
    struct Case {
        int32_t before;
        Where where;
        int32_t after;
        bool tip;
    } cases[] = {
        {GAME_STATUS_DOWNLOADING, kRegistry, GAME_STATUS_INSTALLED, false},
        {GAME_STATUS_NOT_DOWNLOADED, kInstallPath, GAME_STATUS_INSTALLED, false},
        {GAME_STATUS_DOWNLOADED, kInstallPathNoSlash, GAME_STATUS_INSTALLED, false},
        {GAME_STATUS_ACTIVE, kRegistry, GAME_STATUS_ACTIVE, false},
        {GAME_STATUS_INSTALLED, kInstallPath, GAME_STATUS_INSTALLED, false},
        // Registry key and value named but the value missing: not installed,
        // even with a folder in installpath.
        {GAME_STATUS_INSTALLED, kRegistryMissing, GAME_STATUS_NOT_DOWNLOADED, true},
        // The value names a folder without the executable.
        {GAME_STATUS_ACTIVE, kRegistryUser, GAME_STATUS_NOT_DOWNLOADED, true},
        {GAME_STATUS_INSTALLED, kNothing, GAME_STATUS_NOT_DOWNLOADED, true},
        {GAME_STATUS_PAUSED, kNothing, GAME_STATUS_PAUSED, false},
        {GAME_STATUS_UNRELEASED, kNothing, GAME_STATUS_UNRELEASED, false},
    };
    // Ids are incremented before use, so the first case is game 101 and the sixth is 106. The log
    // checks at the end rely on this: 101 goes DOWNLOADING to INSTALLED (status=3), and 106 goes
    // INSTALLED to NOT_DOWNLOADED (status=1).
    int64_t id = 100;
    for (const Case& c : cases) {
        ++id;
        PurchasedGameRecord r = Purchased(id, c.before, "Quick");
        std::wcscpy(r.info.exeName, L"game.bin");
        // A seed and save folder are filled in so the tip cases can show that both are cleared.
        std::strcpy(r.torrent, "/seed");
        std::strcpy(r.savepath, "/save/");
        switch (c.where) {
        case kRegistry:
            // This registry path carries a leading backslash, yet the first case still reaches
            // INSTALLED, so that form is read as well.
            std::wcscpy(r.info.regPath, L"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Found");
            std::wcscpy(r.info.regKey, L"Path");
            break;
        case kRegistryUser:
            std::wcscpy(r.info.regPath, L"HKEY_CURRENT_USER\\Software\\Maker\\Empty");
            std::wcscpy(r.info.regKey, L"Path");
            break;
        // installpath names the folder with the executable, but the named registry value is
        // absent. The expected result is not installed, so the registry entry decides over
        // installpath.
        case kRegistryMissing:
            std::wcscpy(r.info.regPath, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Found");
            std::wcscpy(r.info.regKey, L"Missing");
            std::strcpy(r.installpath, installed.c_str());
            break;
        case kInstallPath:
            // The same folder with and without a trailing slash; both are expected to count as
            // installed.
            std::strcpy(r.installpath, (installed + "/").c_str());
            break;
        case kInstallPathNoSlash:
            std::strcpy(r.installpath, installed.c_str());
            break;
        case kNothing:
            break;
        }
        ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, r));
        // Clears earlier frame messages so each case sees only what its own hover sent.
        host.clearFrame();
        manager.HotEnter(GAME_LIST_PURCHASED, Ui(GAME_LIST_PURCHASED, id));
        SCOPED_TRACE("case of game " + std::to_string(id));
        EXPECT_EQ(Status(id), c.after);
        PurchasedGameRecord after;
        manager.GetPurchaseGame(id, after);
        const auto frame = host.frame();
        // On the tip, the record's seed, save folder, install folder and download time are all
        // expected to be wiped.
        if (c.tip) {
            ASSERT_EQ(frame.size(), 1u);
            EXPECT_EQ(frame[0].message, MainFrameMsg::WM_MAINFRAME_SHOW_TIP);
            EXPECT_EQ(frame[0].text, L"游戏 Quick 不存在了,请修重新下载.");
            EXPECT_STREQ(after.torrent, "");
            EXPECT_STREQ(after.savepath, "");
            EXPECT_STREQ(after.installpath, "");
            EXPECT_EQ(after.downloadtime, 0);
        } else {
            EXPECT_TRUE(frame.empty());
        }
        // For a game found through the registry, installpath becomes the registry's folder,
        // without a trailing slash.
        if (c.where == kRegistry && c.after == GAME_STATUS_INSTALLED)
            EXPECT_EQ(std::string(after.installpath), installed);  // the registry's folder is kept
    }
    // Every status change was written to the data service.
    EXPECT_EQ(data.log.count("UpdatePurchaseGame 101 status=3"), 1u);
    EXPECT_EQ(data.log.count("UpdatePurchaseGame 106 status=1"), 1u);
}

// The "gone" tip is expected for a missing local game. Hovering the same game again sends nothing
// until a different game has been reported.
TEST_F(ManagerTest, MissingLocalGameIsReportedOncePerGame)
{
    const std::string present = dir + "/present.bin";
    Touch(present);
    for (const std::string& key : {present, dir + "/gone-a", dir + "/gone-b"})
        manager.AddLocalGame(GAME_LIST_LOCAL, Local(key, "Gone"));
    // The frame is never cleared here, so each call returns the running total of messages.
    auto hover = [&](const std::string& key) {
        manager.HotEnter(GAME_LIST_LOCAL, manager.FindLocalItem(GAME_LIST_LOCAL, key)->GetItemUI());
        return host.frame().size();
    };
    EXPECT_EQ(hover(present), 0u);
    EXPECT_EQ(hover(dir + "/gone-a"), 1u);
    EXPECT_EQ(host.frame()[0].text, L"游戏 Gone 不存在了,请修改游戏属性.");
    EXPECT_EQ(hover(dir + "/gone-a"), 1u);  // the same game again: nothing
    EXPECT_EQ(hover(dir + "/gone-b"), 2u);
    // After gone-b was reported, gone-a counts as new again, which makes 3. Only a repeat of the
    // game reported last is held back.
    EXPECT_EQ(hover(dir + "/gone-a"), 3u);  // another game was reported in between
    // A control of no tile, or a tag out of range, finds nothing.
    int other = 0;
    // A pointer that is no tile's view, and list kind 7 outside the four lists, must both leave
    // the frame at 3 messages.
    manager.HotEnter(GAME_LIST_LOCAL, &other);
    manager.HotEnter(7, manager.FindLocalItem(GAME_LIST_LOCAL, present)->GetItemUI());
    EXPECT_EQ(host.frame().size(), 3u);
}

// Ids are 900 minus the status, so status 0 is 900 and status 8 is 892. The queued (4) and paused
// (6) games are 896 and 894, and both share one seed and save folder.
TEST_F(ManagerTest, LookupsFiltersAndCounts)
{
    // One game in each status 0..8, ids in reverse order of adding.
    for (int32_t status = 0; status <= 8; ++status) {
        PurchasedGameRecord r = Purchased(900 - status, status);
        if (status == GAME_STATUS_QUEUED || status == GAME_STATUS_PAUSED) {
            std::strcpy(r.torrent, "/seeds/same.torrent");
            std::strcpy(r.savepath, "/dl/");
        }
        // Status 5 (downloading) is left out, so the purchased list holds eight games.
        if (status != GAME_STATUS_DOWNLOADING)  // status 5 would restart its download
            ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, r));
    }
    // A second queued game with a lower id but no seed, and a queued one with a seed but no folder.
    PurchasedGameRecord noSeed = Purchased(10, GAME_STATUS_QUEUED);
    std::strcpy(noSeed.savepath, "/dl/");
    PurchasedGameRecord noFolder = Purchased(11, GAME_STATUS_QUEUED);
    std::strcpy(noFolder.torrent, "/seeds/x.torrent");
    manager.AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, noSeed);
    manager.AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, noFolder);

    // Eight in the purchased list and two in the recent list. Kinds -1, 4 and 100 lie outside the
    // lists and give 0.
    EXPECT_EQ(manager.GetListSize(GAME_LIST_PURCHASED), 8);
    EXPECT_EQ(manager.GetListSize(GAME_LIST_RECENT_PURCHASED), 2);
    for (int bad : {-1, 4, 100})
        EXPECT_EQ(manager.GetListSize(bad), 0);
    // Statuses 1, 4 and 6 in list 2 (5 was left out); the recent list does not count.
    EXPECT_EQ(manager.CountUninstalledGames(), 3);

    // The seed name is matched case-sensitively, and an empty name finds nothing.
    EXPECT_EQ(manager.FindGameIdBySeed("/seeds/same.torrent"), 894);  // the lower of 894 and 896
    EXPECT_EQ(manager.FindGameIdBySeed("/seeds/SAME.torrent"), 0);
    EXPECT_EQ(manager.FindGameIdBySeed(""), 0);  // games without a seed are not found by an empty name
    // 896 is expected although games 10 and 11 are queued with lower ids; each of them lacks
    // either a seed or a save folder.
    EXPECT_EQ(manager.FindNextQueuedDownload(), 896);

    // With false, only statuses 1, 4 and 6 stay visible; with true, the others are visible again.
    manager.FilterPurchaseItems(false);
    for (int32_t status = 0; status <= 8; ++status) {
        if (status == GAME_STATUS_DOWNLOADING)
            continue;
        // The cast holds because the recording tile factory builds RecordingTile objects.
        auto* tile = static_cast<RecordingTile*>(manager.FindPurchaseItem(GAME_LIST_PURCHASED, 900 - status));
        const bool notInstalled = status == 1 || status == 4 || status == 6;
        EXPECT_EQ(tile->visible, notInstalled) << "status " << status;
    }
    manager.FilterPurchaseItems(true);
    for (int32_t status : {0, 2, 3, 7, 8})
        EXPECT_TRUE(static_cast<RecordingTile*>(manager.FindPurchaseItem(GAME_LIST_PURCHASED, 900 - status))->visible);

    // Kinds of the other sort find nothing.
    EXPECT_EQ(manager.FindPurchaseItem(GAME_LIST_LOCAL, 899), nullptr);
    EXPECT_FALSE(manager.HasPurchaseItem(GAME_LIST_RECENT_LOCAL, 899));
    EXPECT_FALSE(manager.HasLocalItem(GAME_LIST_PURCHASED, "x"));
}

// A duplicate key in the same list is refused and the first record kept. The same key in the other
// list adds a tile but keeps the stored record, still named First.
TEST_F(ManagerTest, AddingKeepsTheStoredRecordAndOneTilePerList)
{
    ASSERT_TRUE(manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/a", "First")));
    EXPECT_FALSE(manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/a", "Second")));
    EXPECT_TRUE(manager.AddLocalGame(GAME_LIST_RECENT_LOCAL, Local("/g/a", "Third")));
    LocalGameRecord r;
    ASSERT_TRUE(manager.GetLocalGame("/g/a", r));
    EXPECT_STREQ(r.name, "First");
    EXPECT_EQ(manager.GetListSize(GAME_LIST_LOCAL), 1);
    EXPECT_EQ(manager.GetListSize(GAME_LIST_RECENT_LOCAL), 1);

    // Before the frame's window exists no view can be built: the tile is listed
    // without one and the record kept; CreateWaitingTiles builds the views once
    // it can, of those tiles only.
    tiles.createSucceeds = false;
    // With view creation failing, both adds still succeed and count in their lists, but no
    // UpdateItemUI is logged.
    EXPECT_TRUE(manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/b")));
    EXPECT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(5, 1)));
    EXPECT_EQ(manager.GetListSize(GAME_LIST_LOCAL), 2);
    EXPECT_EQ(manager.GetListSize(GAME_LIST_PURCHASED), 1);
    EXPECT_TRUE(manager.GetLocalGame("/g/b", r));
    EXPECT_EQ(tiles.log.count("0:/g/b UpdateItemUI"), 0u);
    manager.CreateWaitingTiles();  // still no window: nothing changes
    EXPECT_EQ(tiles.log.count("0:/g/b UpdateItemUI"), 0u);
    tiles.createSucceeds = true;
    tiles.log.clear();
    manager.CreateWaitingTiles();
    // Tile log lines read "list kind:key action". Only the two tiles still without a view get
    // CreateItemUI then UpdateItemUI, local list 0 before purchased list 2.
    EXPECT_EQ(tiles.log.lines(), (std::vector<std::string>{"0:/g/b CreateItemUI", "0:/g/b UpdateItemUI",
                                                           "2:5 CreateItemUI", "2:5 UpdateItemUI"}));
    tiles.log.clear();
    manager.CreateWaitingTiles();
    EXPECT_TRUE(tiles.log.lines().empty()) << "every tile has its view";
    tiles.createSucceeds = false;

    // Look-ups that fail leave the output alone.
    LocalGameRecord untouched = Local("/keep", "Keep");
    // Failed look-ups must leave the caller's record as it was, name Keep and status 6.
    EXPECT_FALSE(manager.GetLocalGame("/none", untouched));
    EXPECT_STREQ(untouched.name, "Keep");
    PurchasedGameRecord p = Purchased(77, 6);
    EXPECT_FALSE(manager.GetPurchaseGame(78, p));
    EXPECT_EQ(p.status, 6);

    // UpdatePurchaseGame overwrites a stored record only.
    tiles.createSucceeds = true;
    // UpdatePurchaseGame returns true for id 6 too, but stores nothing: Status stays -1.
    EXPECT_TRUE(manager.UpdatePurchaseGame(Purchased(5, 2)));
    EXPECT_EQ(Status(5), 2);
    EXPECT_TRUE(manager.UpdatePurchaseGame(Purchased(6, 2)));
    EXPECT_EQ(Status(6), -1);
}

// 253 x's plus a three-byte character make 256 bytes. The character would be split by the 255-byte
// limit, so the whole character goes and 253 bytes remain.
TEST_F(ManagerTest, TextsLongerThanTheirFieldAreCutAtACharacter)
{
    manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/a"));
    std::string name(253, 'x');
    name += "\xE6\xB8\xB8";  // one three-byte character across the 255-byte limit
    manager.SetLocalName("/g/a", name);
    LocalGameRecord r;
    manager.GetLocalGame("/g/a", r);
    EXPECT_EQ(std::string(r.name), std::string(253, 'x'));
    manager.SetLocalParams("/none", "ignored");  // absent key: nothing

    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(1, 1));
    // A single-byte text of 400 is cut to exactly 255 bytes.
    manager.SetSeedPath(1, std::string(400, 's'));
    PurchasedGameRecord p;
    manager.GetPurchaseGame(1, p);
    EXPECT_EQ(std::strlen(p.torrent), 255u);
}

// A game in two lists is written back once. A game marked removed is deleted instead of written.
// Afterwards the lists are empty, the records are gone, and both of /g/both's tiles are removed.
TEST_F(ManagerTest, LogoutWritesEachGameBackOnceAndDeletesRemovedOnes)
{
    manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/both"));
    manager.AddLocalGame(GAME_LIST_RECENT_LOCAL, Local("/g/both"));
    manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/removed", "R", GAME_STATUS_REMOVED));
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(1, 2));
    manager.AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, Purchased(1, 2));
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(2, 3));
    for (GameListKind kind : {GAME_LIST_LOCAL, GAME_LIST_RECENT_LOCAL})
        manager.ClearLocalList(kind);
    for (GameListKind kind : {GAME_LIST_PURCHASED, GAME_LIST_RECENT_PURCHASED})
        manager.ClearPurchaseList(kind);
    // The expected order is local before purchased, and within purchased, 2 before 1.
    EXPECT_EQ(data.log.lines(), (std::vector<std::string>{"DeleteLocalGame /g/removed", "UpdateLocalGame /g/both",
                                                          "UpdatePurchaseGame 2 status=3",
                                                          "UpdatePurchaseGame 1 status=2"}));
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(manager.GetListSize(kind), 0);
    LocalGameRecord r;
    EXPECT_FALSE(manager.GetLocalGame("/g/both", r));
    EXPECT_EQ(tiles.log.count("0:/g/both RemoveItemUI") + tiles.log.count("1:/g/both RemoveItemUI"), 2u);
}

// Replacing rekeys the tiles in both local lists under the new key. An old key that is not stored
// changes nothing.
TEST_F(ManagerTest, ReplacingALocalGameRekeysItsTiles)
{
    manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/old"));
    manager.AddLocalGame(GAME_LIST_RECENT_LOCAL, Local("/g/old"));
    manager.ReplaceLocalGame(Local("/g/new", "New"), "/g/old");
    LocalGameRecord r;
    EXPECT_FALSE(manager.GetLocalGame("/g/old", r));
    ASSERT_TRUE(manager.GetLocalGame("/g/new", r));
    EXPECT_STREQ(r.name, "New");
    EXPECT_NE(manager.FindLocalItem(GAME_LIST_LOCAL, "/g/new"), nullptr);
    EXPECT_NE(manager.FindLocalItem(GAME_LIST_RECENT_LOCAL, "/g/new"), nullptr);
    manager.ReplaceLocalGame(Local("/g/x"), "/g/absent");  // nothing
    EXPECT_FALSE(manager.GetLocalGame("/g/x", r));
}

// Changes made on a worker thread update the records at once. Their tile updates and data writes
// wait as posted work until host.Pump runs them.
TEST_F(ManagerTest, ChangesFromOtherThreadsReachTilesOnlyThroughPostedWork)
{
    manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(42, GAME_STATUS_INSTALLED));
    manager.AddLocalGame(GAME_LIST_LOCAL, Local("/g/a"));
    tiles.log.clear();
    data.log.clear();
    std::thread worker([&] {
        manager.SetGameStatus(42, GAME_STATUS_ACTIVE);
        manager.SetLastPlayTime(42, 1234);
        manager.SetLocalPlayTime("/g/a", 99);
    });
    worker.join();
    // The records changed at once; tiles and the data service wait for the user-interface thread.
    EXPECT_EQ(Status(42), GAME_STATUS_ACTIVE);
    EXPECT_TRUE(tiles.log.lines().empty());
    EXPECT_TRUE(data.log.lines().empty());
    // Three posted tasks: two tile updates for game 42 (status, last play time) and one for /g/a.
    // Only the status change is written to the data service, as status=7.
    EXPECT_EQ(host.Pump(), 3u);
    EXPECT_EQ(tiles.log.lines(), (std::vector<std::string>{"2:42 UpdateItemUI", "2:42 UpdateItemUI", "0:/g/a UpdateItemUI"}));
    EXPECT_EQ(data.log.lines(), (std::vector<std::string>{"UpdatePurchaseGame 42 status=7"}));
}

// A game stored as downloading but without a seed is expected to go back to queued as soon as it
// is added.
TEST_F(ManagerTest, ADownloadLeftRunningIsQueuedAgainWhenItsSeedIsMissing)
{
    manager.Init();
    FakeResources resources;
    host.core.RegisterInterface(L"call_tvrrccore", &resources);
    PurchasedGameRecord r = Purchased(8, GAME_STATUS_DOWNLOADING);
    ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, r));
    EXPECT_EQ(Status(8), GAME_STATUS_QUEUED);
    // ReleaseWorkers runs while resources, a local registered with the core, is still in scope.
    manager.ReleaseWorkers();
}

// The table fixes the bounds: NUL and 0x7f count as non-ASCII and 0x7e does not, so only
// characters 1 through 126 are plain. Empty text has none.
TEST(NonAsciiTextTest, Table)
{
    struct Case {
        std::wstring text;
        bool answer;
    } cases[] = {{L"", false},         {L"-w 800 -h 600", false}, {std::wstring(1, L'\0'), true},
                 {L"\x7f", true},      {L"\x7e", false},          {L"游戏", true},
                 {L"abc\x80", true}};
    for (const Case& c : cases)
        EXPECT_EQ(HasNonAsciiChar(c.text), c.answer);
}

// A full round trip through the compact form must give back every field byte for byte.
TEST(CompactGameRecordTest, GivesBackTheWholeRecord)
{
    auto original = std::make_unique<PurchasedGameRecord>();
    // info is zeroed first because memcmp over the whole struct also compares any padding bytes.
    std::memset(&original->info, 0, sizeof original->info);
    original->status = GAME_STATUS_PAUSED;
    original->inEngine = false;
    original->downloadtime = 1700000001;
    std::strcpy(original->torrent, "/seeds/1.torrent");
    std::memset(original->savepath, 's', sizeof original->savepath - 1);
    std::strcpy(original->installpath, "/games/x");
    GameInfoRecord& info = original->info;
    info.reserved = 3;
    info.gameID = INT64_MAX;
    info.zipSize = 1;
    info.setupSize = 2;
    info.exeSize = 3;
    info.installSize = 4;
    info.uninstallSize = 5;
    info.gameTime = -6;
    info.vPre = true;
    // Texts of every length that matters: empty, short, full to the last
    // character, and a field with no terminator at all.
    std::wcscpy(info.gameName, L"游戏 名");
    std::wmemset(info.uuid, L'u', 64);
    // 2049 characters fill cdKyes with no terminator, so the copy cannot rely on one.
    std::wmemset(info.cdKyes, L'k', 2049);  // fills the field: no terminator
    std::wcscpy(info.regKey, L"Path");
    std::wcscpy(info.regPath, L"HKEY_CURRENT_USER\\Software\\Maker");
    std::wmemset(info.uninstallDesc, L'd', 1024);

    CompactGameRecord compact(*original);
    auto copy = std::make_unique<PurchasedGameRecord>();
    // Filling the target with 0x5a shows any byte CopyTo fails to write.
    std::memset(copy.get(), 0x5a, sizeof *copy);  // whatever the caller's room held
    compact.CopyTo(*copy);
    EXPECT_EQ(std::memcmp(&copy->info, &original->info, sizeof info), 0);
    EXPECT_EQ(copy->status, original->status);
    EXPECT_EQ(copy->inEngine, original->inEngine);
    EXPECT_EQ(copy->downloadtime, original->downloadtime);
    EXPECT_EQ(std::memcmp(copy->torrent, original->torrent, sizeof copy->torrent), 0);
    EXPECT_EQ(std::memcmp(copy->savepath, original->savepath, sizeof copy->savepath), 0);
    EXPECT_EQ(std::memcmp(copy->installpath, original->installpath, sizeof copy->installpath), 0);

    // Assign replaces every text, shorter ones too.
    std::wmemset(original->info.gameName, 0, 256);
    original->info.gameName[0] = L'B';
    std::wmemset(original->info.uuid, 0, 65);
    compact.Assign(*original);
    compact.CopyTo(*copy);
    EXPECT_EQ(std::memcmp(&copy->info, &original->info, sizeof info), 0);
}
