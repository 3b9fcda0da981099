// The game manager's tile windows: with windows on, only the games of a list's
// window have views (the rest stay records), in shown order (the session's
// games, then the platform's pages in their order; the purchased list under its
// filter); moving the window builds and drops only what entered and left it;
// added games and filter changes keep the window.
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
    // from, from ± 1, ..., to.
    static std::vector<int64_t> Ids(int64_t from, int64_t to)
    {
        std::vector<int64_t> ids;
        const int64_t step = from <= to ? 1 : -1;
        for (int64_t id = from;; id += step) {
            ids.push_back(id);
            if (id == to)
                break;
        }
        return ids;
    }
};

}  // namespace

TEST_F(TileWindowTest, OnlyTheWindowsGamesHaveViewsInListOrder)
{
    AddGames(5000);
    EXPECT_EQ(tiles.views, 0) << "no window given yet: every game is a record";
    EXPECT_EQ(manager.GetListSize(GAME_LIST_PURCHASED), 5000);

    struct Case {
        int first, count;
        int64_t top, bottom;  // ids shown, in the order they came; none when top is 0
    } cases[] = {
        {0, 15, 1, 15},          // the top
        {2490, 15, 2491, 2505},  // the middle
        {4995, 15, 4996, 5000},  // the end: only what is left
        {5000, 15, 0, 0},        // past the end
        {0, 0, 0, 0},            // out of view
        {-3, 4, 1, 4},           // a window above the list starts at its top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        const ShownGameTiles shown = manager.ShowTiles(GAME_LIST_PURCHASED, c.first, c.count);
        EXPECT_EQ(shown.shown, 5000);
        const std::vector<int64_t> ids = c.top ? Ids(c.top, c.bottom) : std::vector<int64_t>{};
        EXPECT_EQ(tiles.views, static_cast<int>(ids.size())) << "only the window's tiles are built";
        EXPECT_EQ(shown.views, ViewsOf(ids)) << "the window's views in shown order";
    }

    // A window moved by one row of three keeps the tiles still in it (the ones
    // that left go first, in list order).
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15);
    tiles.log.clear();
    manager.ShowTiles(GAME_LIST_PURCHASED, 3, 15);
    EXPECT_EQ(tiles.log.lines(),
              (std::vector<std::string>{"2:1 RemoveItemUI", "2:2 RemoveItemUI", "2:3 RemoveItemUI",
                                        "2:16 CreateItemUI", "2:16 UpdateItemUI", "2:17 CreateItemUI",
                                        "2:17 UpdateItemUI", "2:18 CreateItemUI", "2:18 UpdateItemUI"}));
    // The other lists have their own windows.
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_RECENT_PURCHASED, 0, 15).shown, 0);
    EXPECT_EQ(manager.ShowTiles(7, 0, 15).shown, 0);
    EXPECT_EQ(tiles.views, 15);

    // Logout drops them with the records.
    manager.ClearPurchaseList(GAME_LIST_PURCHASED);
    EXPECT_EQ(tiles.views, 0);
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15).shown, 0);
}

// Pages of the platform's list come in below the games already listed, each
// in the platform's order (here not the order of ids); a game bought during the
// session or launched here comes first.
TEST_F(TileWindowTest, PagesComeInBelowAndTheSessionsGamesFirst)
{
    manager.EnableTileWindows();
    const std::vector<std::vector<int64_t>> pages = {{907, 12, 455}, {3, 801, 64}, {250, 9, 77}};
    auto addPage = [&](const std::vector<int64_t>& page) {
        for (int64_t id : page)
            ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(id, GAME_STATUS_INSTALLED)));
    };
    for (const auto& page : pages)
        addPage(page);
    const ShownGameTiles paged = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 20);  // builds the views
    EXPECT_EQ(paged.views, ViewsOf({907, 12, 455, 3, 801, 64, 250, 9, 77}))
        << "page 1, page 2, page 3, each in the platform's order";

    ASSERT_TRUE(manager.AddSessionPurchaseGame(GAME_LIST_PURCHASED, Purchased(500, GAME_STATUS_NOT_DOWNLOADED)));
    ASSERT_TRUE(manager.AddSessionPurchaseGame(GAME_LIST_PURCHASED, Purchased(501, GAME_STATUS_NOT_DOWNLOADED)));
    addPage({42});
    const ShownGameTiles bought = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 20);
    EXPECT_EQ(bought.views, ViewsOf({501, 500, 907, 12, 455, 3, 801, 64, 250, 9, 77, 42}))
        << "bought now: first, the latest at the top; a later page still below";

    // The recently played list: its pages below, a game launched here first
    // (the main window's core adds it through AddPurchaseGame).
    host.onRecentPurchase = [&](const GameInfoRecord& game) {
        PurchasedGameRecord record;
        manager.GetPurchaseGame(game.gameID, record);
        manager.AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, record);
    };
    for (int64_t id : {3, 250})
        ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, Purchased(id, GAME_STATUS_INSTALLED)));
    manager.LaunchGame(manager.FindPurchaseItem(GAME_LIST_PURCHASED, 77));
    const ShownGameTiles recent = manager.ShowTiles(GAME_LIST_RECENT_PURCHASED, 0, 20);
    std::vector<const void*> expected;
    for (int64_t id : {77, 3, 250})
        expected.push_back(manager.FindPurchaseItem(GAME_LIST_RECENT_PURCHASED, id)->GetItemUI());
    EXPECT_EQ(recent.views, expected);
}

TEST_F(TileWindowTest, AddedGamesTakeTheirPlaceAndTheFrameIsAskedOncePerPass)
{
    AddGames(100);
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15);
    host.Pump();
    host.refreshes = 0;
    for (int64_t id = 101; id <= 103; ++id)
        ASSERT_TRUE(manager.AddPurchaseGame(GAME_LIST_PURCHASED, Purchased(id, GAME_STATUS_NOT_DOWNLOADED)));
    EXPECT_EQ(tiles.views, 15) << "a page's games below the window: no view";
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15).views, ViewsOf(Ids(1, 15)));
    EXPECT_EQ(host.refreshes, 0) << "asked on the user-interface thread's next pass";
    host.Pump();
    EXPECT_EQ(host.refreshes, 1) << "three adds in one pass, one layout of the lists (the list grew)";

    // Bought now, a game enters at the top and pushes the window's games on by one.
    for (int64_t id = 104; id <= 106; ++id)
        ASSERT_TRUE(
            manager.AddSessionPurchaseGame(GAME_LIST_PURCHASED, Purchased(id, GAME_STATUS_NOT_DOWNLOADED)));
    EXPECT_EQ(tiles.views, 15) << "the window holds as many as before";
    std::vector<int64_t> top = Ids(106, 104);
    for (int64_t id : Ids(1, 12))
        top.push_back(id);
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 15).views, ViewsOf(top));
    EXPECT_EQ(ViewsOf({13, 14, 15}), (std::vector<const void*>{nullptr, nullptr, nullptr})) << "pushed out";

    // Bought while a window further down is shown: its games move on by one.
    manager.ShowTiles(GAME_LIST_PURCHASED, 30, 6);
    ASSERT_TRUE(manager.AddSessionPurchaseGame(GAME_LIST_PURCHASED, Purchased(107, GAME_STATUS_NOT_DOWNLOADED)));
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 30, 6).views, ViewsOf(Ids(27, 32)));
    EXPECT_EQ(tiles.views, 6);
}

TEST_F(TileWindowTest, TheDownloadViewShowsOnlyGamesNotInstalled)
{
    // Odd ids are installed, even ones not downloaded yet.
    AddGames(40, [](int64_t id) -> int32_t { return id % 2 ? GAME_STATUS_INSTALLED : GAME_STATUS_NOT_DOWNLOADED; });
    manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    EXPECT_EQ(ViewsOf(Ids(1, 6)), manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6).views);

    manager.FilterPurchaseItems(false);
    ShownGameTiles shown = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    EXPECT_EQ(shown.shown, 20);
    EXPECT_EQ(shown.views, ViewsOf({2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(tiles.views, 6) << "the installed games' views went";

    // A game installed leaves the view at the next filter; the next one enters.
    manager.SetGameStatus(4, GAME_STATUS_INSTALLED);
    manager.FilterPurchaseItems(false);
    shown = manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6);
    EXPECT_EQ(shown.shown, 19);
    EXPECT_EQ(shown.views, ViewsOf({2, 6, 8, 10, 12, 14}));
    EXPECT_EQ(ViewsOf({4})[0], nullptr);

    manager.FilterPurchaseItems(true);
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 6).views, ViewsOf(Ids(1, 6)));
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
    EXPECT_EQ(manager.ShowTiles(GAME_LIST_PURCHASED, 0, 9).views, ViewsOf(Ids(1, 9)));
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
    EXPECT_EQ(shown.views, ViewsOf(Ids(1, 6)));
    for (int64_t id = 1; id <= 6; ++id)
        EXPECT_EQ(tiles.log.count("2:" + std::to_string(id) + " CreateItemUI"), 1u) << id;
}
