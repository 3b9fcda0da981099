// The game manager's tile windows: with windows on, only the games of a list's
// window have views (the rest stay records), in shown order (newest first, the
// purchased list under its filter); moving the window builds and drops only
// what entered and left it; added games and filter changes keep the window.
#include "StandIns.h"
#include "library/CGameManager.h"

#include <gtest/gtest.h>

using namespace libtest;

namespace {

struct TileWindowTest : ::testing::Test {
    RecordingHost host;
    RecordingTiles tiles;
    CGameManager manager{host, tiles};

    // Games 1..count in the purchased list, added in id order, with windows on.
    void AddGames(int count, int32_t (*status)(int64_t) = [](int64_t) -> int32_t { return GAME_STATUS_NOT_DOWNLOADED; })
    {
        manager.EnableTileWindows();
        for (int64_t id = 1; id <= count; ++id)
            ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(id, status(id))));
    }
    // The views the games' tiles have now, in the order of ids.
    std::vector<const void*> ViewsOf(const std::vector<int64_t>& ids)
    {
        std::vector<const void*> views;
        for (int64_t id : ids) {
            IGameTile* tile = manager.FindPurchaseItem(GAME_LIST_PURCHASED, id);
            views.push_back(tile ? tile->GetItemUI() : nullptr);
        }
        return views;
    }
    static std::vector<int64_t> Ids(int64_t from, int64_t downTo)
    {
        std::vector<int64_t> ids;
        for (int64_t id = from; id >= downTo; --id)
            ids.push_back(id);
        return ids;
    }
};

}  // namespace

TEST_F(TileWindowTest, OnlyTheWindowsGamesHaveViewsNewestFirst)
{
    AddGames(5000);
    EXPECT_EQ(tiles.views, 0) << "no window given yet: every game is a record";
    EXPECT_EQ(manager.GetListSize(GAME_LIST_PURCHASED), 5000);

    struct Case {
        int first, count;
        int64_t newest, oldest;  // ids shown, newest first; none when newest is 0
    } cases[] = {
        {0, 15, 5000, 4986},     // the top
        {2490, 15, 2510, 2496},  // the middle
        {4995, 15, 5, 1},        // the end: only what is left
        {5000, 15, 0, 0},        // past the end
        {0, 0, 0, 0},            // out of view
        {-3, 4, 5000, 4997},     // a window above the list starts at its top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        const ShownGameTiles shown = manager.ShowTiles(GAME_LIST_PURCHASED, c.first, c.count);
        EXPECT_EQ(shown.shown, 5000);
        const std::vector<int64_t> ids = c.newest ? Ids(c.newest, c.oldest) : std::vector<int64_t>{};
        EXPECT_EQ(tiles.views, static_cast<int>(ids.size())) << "only the window's tiles are built";
        EXPECT_EQ(shown.views, ViewsOf(ids)) << "the window's views in shown order";
    }

    // A window moved by one row of three keeps the tiles still in it (the ones
    // that left go first, in list order).
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15);
    tiles.log.clear();
    manager.ShowTiles(GAME_LIST_PURCHASED, 3, 15);
    EXPECT_EQ(tiles.log.lines(),
              (std::vector<std::string>{"2:4998 RemoveItemUI", "2:4999 RemoveItemUI", "2:5000 RemoveItemUI",
                                        "2:4985 CreateItemUI", "2:4985 UpdateItemUI", "2:4984 CreateItemUI",
                                        "2:4984 UpdateItemUI", "2:4983 CreateItemUI", "2:4983 UpdateItemUI"}));
    // The other lists have their own windows.
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_RECENT_PURCHASED, 0, 15).shown, 0);
    EXPECT_EQ(manager.ShowTiles(7, 0, 15).shown, 0);
    EXPECT_EQ(tiles.views, 15);

    // Logout drops them with the records.
    manager.ClearPurchaseList(GAME_LIST_PURCHASED);
    EXPECT_EQ(tiles.views, 0);
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15).shown, 0);
}

TEST_F(TileWindowTest, AddedGamesEnterAtTheTopAndTheFrameIsAskedOncePerPass)
{
    AddGames(100);
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15);
    host.Pump();
    host.refreshes = 0;
    for (int64_t id = 101; id <= 103; ++id)
        ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(id, GAME_STATUS_NOT_DOWNLOADED)));
    EXPECT_EQ(tiles.views, 15) << "the window holds as many as before";
    for (const void* view : ViewsOf(Ids(103, 89)))
        EXPECT_NE(view, nullptr) << "the new games at the top, the rest moved down";
    EXPECT_EQ(ViewsOf({88, 87, 86}), (std::vector<const void*>{nullptr, nullptr, nullptr})) << "pushed out";
    EXPECT_EQ(host.refreshes, 0) << "asked on the user-interface thread's next pass";
    host.Pump();
    EXPECT_EQ(host.refreshes, 1) << "three adds in one pass, one layout of the lists";

    // Added below a window further down, a game pushes the window's games on by one.
    manager.ShowTiles(GAME_LIST_PURCHASED, 30, 6);
    ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(104, GAME_STATUS_NOT_DOWNLOADED)));
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 30, 6).views, ViewsOf(Ids(74, 69)));
    EXPECT_EQ(tiles.views, 6);
}

TEST_F(TileWindowTest, TheDownloadViewShowsOnlyGamesNotInstalled)
{
    // Odd ids are installed, even ones not downloaded yet.
    AddGames(40, [](int64_t id) -> int32_t { return id % 2 ? GAME_STATUS_INSTALLED : GAME_STATUS_NOT_DOWNLOADED; });
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    EXPECT_EQ(ViewsOf(Ids(40, 35)), manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6).views);

    manager.FilterPurchaseItems(false);
    ShownGameTiles shown = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    EXPECT_EQ(shown.shown, 20);
    EXPECT_EQ(shown.views, ViewsOf({40, 38, 36, 34, 32, 30}));
    EXPECT_EQ(tiles.views, 6) << "the installed games' views went";

    // A game installed leaves the view at the next filter; the next one enters.
    manager.SetGameStatus(38, GAME_STATUS_INSTALLED);
    manager.FilterPurchaseItems(false);
    shown = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    EXPECT_EQ(shown.shown, 19);
    EXPECT_EQ(shown.views, ViewsOf({40, 36, 34, 32, 30, 28}));
    EXPECT_EQ(ViewsOf({38})[0], nullptr);

    manager.FilterPurchaseItems(true);
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6).views, ViewsOf(Ids(40, 35)));
    EXPECT_EQ(tiles.views, 6);
}

TEST_F(TileWindowTest, WaitingTilesOfAWindowedListAreBuiltOnlyInTheWindow)
{
    // Listed before the frame's window existed: no views could be made.
    tiles.createSucceeds = false;
    AddGames(50);
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 9);
    EXPECT_EQ(tiles.views, 0);
    tiles.createSucceeds = true;
    manager.CreateWaitingTiles();
    EXPECT_EQ(tiles.views, 9);
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 9).views, ViewsOf(Ids(50, 42)));
}

TEST_F(TileWindowTest, AFrameAskingAgainWhileAViewIsBuiltGetsNoSecondView)
{
    // A frame whose list is laid out at once when a tile is added asks for the
    // window again from inside the build, before the tile holds its view.
    AddGames(20);
    int inner = 0;
    tiles.onCreate = [&] {
        ++inner;
        const ShownGameTiles again = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
        EXPECT_EQ(again.shown, 20);
        EXPECT_LE(again.views.size(), 6u);
    };
    const ShownGameTiles shown = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    tiles.onCreate = nullptr;
    EXPECT_EQ(inner, 6);
    EXPECT_EQ(tiles.views, 6);
    EXPECT_EQ(shown.views, ViewsOf(Ids(20, 15)));
    for (int64_t id = 20; id >= 15; --id)
        EXPECT_EQ(tiles.log.count("2:" + std::to_string(id) + " CreateItemUI"), 1u) << id;
}
