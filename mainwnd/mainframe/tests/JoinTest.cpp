// The game library and the frame together, as the plug-in joins them: the real
// game manager with the frame's tiles on the main-window service (the core's
// stand-ins for the other services), the real skin, the offscreen platform and
// a real stand-in game program.
#include "CMenuManager.h"
#include "FrameFixture.h"
#include "MainWndWiring.h"
#include "frame/GameLayout.h"
#include "library/CDownloadMgr.h"
#include "library/CFrameGameManager.h"
#include "mainframe/GameTile.h"

#include <QTest>

#include <chrono>
#include <set>

namespace frametest {
namespace {

namespace fs = std::filesystem;

class JoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        kittest::UseBuiltSkin();
        // A seed address over HTTPS that nothing serves: a download asks no real peer.
        WriteSettings("[General]\nSeedRoute=https://127.0.0.1:9/user/game/download.do\n");
        h = std::make_unique<mwtest::Harness>(false);
        h->plugin.reset();
        h->parts.makeGameLibrary = [this] {
            return MainFrame::MakeGameLibrary([this] {
                return h && h->plugin ? h->plugin->MainWndCore() : boost::shared_ptr<CMainWndCore>();
            });
        };
        MainFrame::Install(h->parts, [this] { return h->mainWnd(); });
        h->plugin = std::make_unique<CTvrMainWnd>(h->parts);
        h->plugin->Init(&h->core);
        ASSERT_TRUE(h->mainWnd()->CreateMainWnd(L""));
        ASSERT_NO_FATAL_FAILURE(FindFrame(*h, frame, wnd));
        games = dynamic_cast<CFrameGameManager*>(h->mainWnd()->GameManager().get());
        ASSERT_NE(games, nullptr) << "the service's game library is the frame's game manager";
        ASSERT_EQ(wnd->Games(), static_cast<IFrameGameManager*>(games));
        h->signIn();
        // My games: the game area and its lists are shown.
        frame->Show(true, true);
        Click(wnd->GetPaintManager().FindControl(L"mygameopt"));
        kittest::Pump(30);
    }
    void TearDown() override {
        h.reset();
        kittest::Pump(20);
    }

    // The tile container of a game in a list of the frame (null when none).
    CContainerUI* Container(GameListKind kind, int64_t gameId, const std::string& key = "") {
        CContainerUI* list = wnd->GameList(kind);
        for (int i = 0; list && i < list->GetCount(); ++i) {
            IFrameGameTile* tile = games->FindItemByControl(list->GetItemAt(i));
            if (tile && (tile->IsPurchase() ? tile->GetGameId() == gameId : tile->GetGameKey() == key))
                return static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
        }
        return nullptr;
    }
    static CControlUI* Part(CContainerUI* tile, int index, int inner = -1) {
        CControlUI* c = tile ? tile->GetItemAt(index) : nullptr;
        if (inner < 0 || !c) return c;
        auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
        return box ? box->GetItemAt(inner) : nullptr;
    }
    void Click(CControlUI* c) {
        ASSERT_NE(c, nullptr);
        TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = c;
        wnd->Notify(msg);
        kittest::Pump(20);
    }
    // A sub-tab of my games, selected as the user does.
    void SubTab(const wchar_t* name) {
        auto* option = static_cast<COptionUI*>(wnd->GetPaintManager().FindControl(name)->GetInterface(L"Option"));
        ASSERT_NE(option, nullptr);
        option->Selected(true);
        Click(option);
        kittest::Pump(30);
    }
    // A tile command as the tile's menu posts it.
    void PostTile(UINT command, CContainerUI* container, int64_t gameId) {
        MainFrameMsg::TileCommand what;
        what.container = container;
        what.purchase = true;
        what.gameId = gameId;
        MainFrameMsg::PostTileCommand(frame->Handle(), command, what);
    }
    int Status(int64_t gameId) {
        PurchasedGameRecord r;
        return games->GetPurchaseGame(gameId, r) ? r.status : -1;
    }

    std::unique_ptr<mwtest::Harness> h;
    CMainFrame* frame = nullptr;
    CMainFrameWnd* wnd = nullptr;
    CFrameGameManager* games = nullptr;
};

// Purchased games added through the service reach the frame's purchased list as
// real tiles in the view of their status; the tile's commands reach the library
// and the view follows the record.
TEST_F(JoinTest, PurchasedTilesShowTheirStatusAndTheirCommandsReachTheLibrary) {
    SubTab(L"purchaseopt");
    h->mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, mwtest::Game(42), false);
    h->mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, mwtest::Game(int64_t{1} << 40, true), false);
    kittest::Pump(30);
    ASSERT_EQ(wnd->GameList(GAME_LIST_PURCHASED)->GetCount(), 2);
    EXPECT_EQ(games->GetListSize(GAME_LIST_PURCHASED), 2);
    CContainerUI* tile = Container(GAME_LIST_PURCHASED, 42);
    CContainerUI* unreleased = Container(GAME_LIST_PURCHASED, int64_t{1} << 40);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(unreleased, nullptr) << "the whole 64-bit id finds its tile";
    EXPECT_EQ(kittest::Narrow(Part(tile, 2)->GetText()), "Game 42");

    // Status 1: the download button, enabled; status 0 (not released): disabled.
    EXPECT_TRUE(Part(tile, 4)->IsVisible());
    EXPECT_TRUE(Part(tile, 4, 0)->IsEnabled());
    EXPECT_FALSE(Part(tile, 5)->IsVisible());
    EXPECT_TRUE(Part(unreleased, 4)->IsVisible());
    EXPECT_FALSE(Part(unreleased, 4, 0)->IsEnabled());

    Grab(frame->Handle(), "join-purchased-status1");

    // The tile's download button: the library queues the game (4) and asks for
    // its seed; the tile shows the waiting panel.
    Click(Part(tile, 4, 0));
    EXPECT_EQ(Status(42), GAME_STATUS_QUEUED);
    EXPECT_FALSE(Part(tile, 4)->IsVisible());
    ASSERT_TRUE(Part(tile, 5)->IsVisible());
    EXPECT_EQ(kittest::Narrow(Part(tile, 5, 0)->GetText()), "下载等待中...");

    // Running (as when the engine took it): the panel's button pauses it (6),
    // then the tile menu's start queues it again.
    games->SetGameStatus(42, GAME_STATUS_DOWNLOADING);
    EXPECT_EQ(kittest::Narrow(Part(tile, 5, 0)->GetText()), "正在创建连接...");
    Click(Part(tile, 5, 2));
    EXPECT_EQ(Status(42), GAME_STATUS_PAUSED);
    EXPECT_EQ(kittest::Narrow(Part(tile, 5, 0)->GetText()), "停止了下载");
    Grab(frame->Handle(), "join-purchased-paused");
    PostTile(MainFrameMsg::ID_MENU_START_DOWNLOAD, tile, 42);
    ASSERT_TRUE(kittest::WaitFor([&] { return Status(42) == GAME_STATUS_QUEUED; }, 5000));
    EXPECT_EQ(kittest::Narrow(Part(tile, 5, 0)->GetText()), "下载等待中...");

    // "Download all" from the frame: the other game is not released and stays.
    Click(wnd->GetPaintManager().FindControl(L"allstopbtn"));
    EXPECT_EQ(Status(42), GAME_STATUS_PAUSED);
    EXPECT_EQ(Status(int64_t{1} << 40), GAME_STATUS_UNRELEASED);
    EXPECT_EQ(games->CountUninstalledGames(), 1);
}

// Every notice box, answered once each with its text kept, until live is false.
struct BoxWatch {
    std::vector<std::string> shown;
    std::set<HWND> answered;
    bool live = true;
    const char* grab = nullptr;  // the first box and the frame are grabbed under this name
    HWND frame = nullptr;
};

void AnswerBoxes(std::shared_ptr<BoxWatch> watch) {
    WhenWindow(L"CommonMsgBox", [watch](HWND box) {
        if (!watch->live) return;
        if (watch->answered.insert(box).second) {
            watch->shown.push_back(
                kittest::Narrow(CPaintManagerUI::FromWindow(box)->FindControl(L"tipslabel")->GetText()));
            if (watch->grab && watch->shown.size() == 1) {
                Grab(box, watch->grab);
                Grab(watch->frame, std::string(watch->grab) + "-frame");
            }
            PostMessage(box, WM_CLOSE, 2, 0);
        }
        AnswerBoxes(watch);
    });
}

// A download the engine reports failed, each second until its task is gone:
// the user is told why, once, and the game is back where starting it asks for
// a seed again.
TEST_F(JoinTest, AFailedDownloadTellsTheUserWhyOnceAndCanBeStartedAgain) {
    const struct {
        int error;
        const char* notice;
        const char* grab;
    } rows[] = {{ENOSPC, "您的磁盘空间不足,请清理后再进行下载.", "join-download-failed-disk-full"},
                {EROFS, "下载目录无法写入,请在设置中更换下载目录.", "join-download-failed-not-writable"},
                {EACCES, "下载目录无法写入,请在设置中更换下载目录.", nullptr},
                {ENOENT, "下载的游戏文件已被删除,请重新下载.", "join-download-failed-files-lost"}};
    SubTab(L"purchaseopt");
    h->mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, mwtest::Game(42), false);
    kittest::Pump(30);
    const std::string seed = "/seeds/game42.torrent";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.notice);
        games->SetSeedPath(42, seed);
        games->SetDownloadFolder(42, "/downloads/GID42/");
        games->SetGameStatus(42, GAME_STATUS_DOWNLOADING);
        h->downloads.errors[seed] = row.error;
        kittest::Pump(30);
        auto boxes = std::make_shared<BoxWatch>();
        boxes->grab = row.grab;
        boxes->frame = frame->Handle();
        AnswerBoxes(boxes);
        std::thread worker([&] {
            for (int pass = 0; pass < 3; ++pass)
                h->downloads.OnDownloadInfoUpdate(seed, 4096, 0, 0.0, 0, false, DOWNLOAD_STATUS_FAILED);
        });
        worker.join();
        bool handled = false;  // posted after the reports: they were handled when it ran
        games->Host().PostWork([&handled] { handled = true; });
        ASSERT_TRUE(kittest::WaitFor([&] {
            PurchasedGameRecord r;
            return handled && !boxes->shown.empty() && FindWindow(L"CommonMsgBox", nullptr) == nullptr &&
                   games->GetPurchaseGame(42, r) && r.torrent[0] == '\0';
        }, 10000)) << "no notice, or no reset after it";
        kittest::Pump(100);  // a second notice would be on its way now
        boxes->live = false;
        EXPECT_EQ(boxes->shown, std::vector<std::string>{row.notice});
        PurchasedGameRecord record;
        ASSERT_TRUE(games->GetPurchaseGame(42, record));
        EXPECT_EQ(record.status, GAME_STATUS_NOT_DOWNLOADED);
        EXPECT_EQ(record.savepath[0], '\0');
        if (row.grab) Grab(frame->Handle(), std::string(row.grab) + "-after");
    }
}

// A logout (the kick-out's event 102) frees every tile while a confirmation
// box of a tile command is open: the confirmed command finds the game gone and
// does nothing; the tile's container is never read again.
TEST_F(JoinTest, ConfirmedTileCommandAfterALogoutFreedTheTileDoesNothing) {
    const struct {
        UINT command;
        const char* box;
    } rows[] = {{MainFrameMsg::ID_MENU_DELETE_DOWNLOAD, "您确定删除下载吗？"},
                {MainFrameMsg::ID_MENU_REDOWNLOAD, "您确定重新下载吗？"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        if (!h->mainWnd()->IsLogin()) h->signIn();
        SubTab(L"purchaseopt");
        h->mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, mwtest::Game(42), false);
        games->SetGameStatus(42, GAME_STATUS_DOWNLOADING);
        kittest::Pump(30);
        CContainerUI* tile = Container(GAME_LIST_PURCHASED, 42);
        ASSERT_NE(tile, nullptr);
        std::string shown;
        bool answered = false;
        WhenWindow(L"CommonMsgBox", [&](HWND box) {
            CPaintManagerUI* pm = CPaintManagerUI::FromWindow(box);
            shown = kittest::Narrow(pm->FindControl(L"tipslabel")->GetText());
            h->event(E_EVENT_HCODE_LOGOUT, 0);
            EXPECT_EQ(wnd->GameList(GAME_LIST_PURCHASED)->GetCount(), 0);
            kittest::Pump(50);  // the removed tiles' memory goes in this loop
            QTest::mouseClick(kittest::Widget(box), Qt::LeftButton, {}, kittest::Center(pm->FindControl(L"okbtn")));
            answered = true;
        });
        PostTile(row.command, tile, 42);
        ASSERT_TRUE(kittest::WaitFor([&] { return answered && FindWindow(L"CommonMsgBox", nullptr) == nullptr; }, 10000));
        kittest::Pump(30);
        EXPECT_EQ(shown, row.box);
        EXPECT_EQ(Status(42), -1) << "the game went with the logout and came not back";
        EXPECT_TRUE(IsWindow(frame->Handle()));
    }
}

// A tile's menu left open over a logout goes with its tile: no item can be
// chosen for a freed tile. A command the menu posted before stays harmless.
TEST_F(JoinTest, TileMenuLeftOpenGoesWithItsTileAtLogout) {
    SubTab(L"purchaseopt");
    h->mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, mwtest::Game(42), false);
    kittest::Pump(30);
    CContainerUI* tile = Container(GAME_LIST_PURCHASED, 42);
    ASSERT_NE(tile, nullptr);
    Click(Part(tile, 3));
    const HWND menu = FindWindow(L"MenuWnd", nullptr);
    ASSERT_NE(menu, nullptr) << "the tile's menu button opens its menu";
    EXPECT_EQ(wnd->Menus().OpenTileMenu(), menu);
    Grab(menu, "join-purchased-menu");
    // "开始下载" chosen just before the logout: its command is still queued.
    CPaintManagerUI* menuPm = CPaintManagerUI::FromWindow(menu);
    CControlUI* start = menuPm ? menuPm->FindControl(L"开始下载") : nullptr;
    ASSERT_NE(start, nullptr);
    menuPm->SendNotify(start, L"itemclick");
    h->event(E_EVENT_HCODE_LOGOUT, 0);
    kittest::Pump(50);  // the command, then the removed tiles' memory
    if (IsWindow(menu)) {
        // Still open: the user picks an item of the freed tile.
        CPaintManagerUI* pm = CPaintManagerUI::FromWindow(menu);
        if (CControlUI* item = pm ? pm->FindControl(L"删除下载") : nullptr) pm->SendNotify(item, L"itemclick");
        kittest::Pump(30);
        ADD_FAILURE() << "the menu outlived its tile";
    }
    EXPECT_EQ(wnd->Menus().OpenTileMenu(), nullptr);
    EXPECT_EQ(Status(42), -1);

    // Signed in again, game 43 in a tile. A command of the gone game 42 that
    // finds 43's tile at its container's address (a freed container's address
    // is free for the next tile) leaves 43 alone; 43's own command acts.
    h->signIn();
    h->mainWnd()->AddPurchaseGame(GAME_LIST_PURCHASED, mwtest::Game(43), false);
    kittest::Pump(30);
    CContainerUI* other = Container(GAME_LIST_PURCHASED, 43);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Status(43), GAME_STATUS_NOT_DOWNLOADED);
    PostTile(MainFrameMsg::ID_MENU_START_DOWNLOAD, other, 42);
    kittest::Pump(50);
    EXPECT_EQ(Status(43), GAME_STATUS_NOT_DOWNLOADED) << "another game's command started this one";
    PostTile(MainFrameMsg::ID_MENU_START_DOWNLOAD, other, 43);
    EXPECT_TRUE(kittest::WaitFor([&] { return Status(43) == GAME_STATUS_QUEUED; }, 5000));
    EXPECT_TRUE(IsWindow(frame->Handle()));
}

// A local game's launch button starts the real program through the library's
// queue; the game joins the recently played list as a new tile of the frame.
// Its shortcut's hand-over ("-LG" and the path quoted by the host) starts it too.
TEST_F(JoinTest, LocalGameLaunchStartsTheProgramAndAddsItsRecentTile) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "My Games" / "Fake Ü";
    fs::create_directories(folder);
    const fs::path exe = folder / "run game";
    fs::copy_file(FAKE_GAME_PATH, exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    std::ofstream(folder / "fakegame.conf") << "sleep_ms=200\n";
    auto markers = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("marker-", 0) == 0 && e.path().extension() != ".tmp") ++n;
        return n;
    };

    LocalGameRecord game;
    std::snprintf(game.exepath, sizeof game.exepath, "%s", exe.string().c_str());
    std::snprintf(game.name, sizeof game.name, "%s", "Fake Game");
    SubTab(L"localopt");
    ASSERT_TRUE(h->mainWnd()->AddLocalGame(GAME_LIST_LOCAL, game));
    kittest::Pump(30);
    CContainerUI* tile = Container(GAME_LIST_LOCAL, 0, exe.string());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(kittest::Narrow(Part(tile, 2)->GetText()), "Fake Game");
    ASSERT_TRUE(Part(tile, 7)->IsVisible()) << "a present local game shows its launch button";
    EXPECT_EQ(Container(GAME_LIST_RECENT_LOCAL, 0, exe.string()), nullptr);

    Click(Part(tile, 7));
    ASSERT_TRUE(kittest::WaitFor([&] { return markers() == 1; }, 10000)) << "the program ran";
    ASSERT_TRUE(kittest::WaitFor([&] { return Container(GAME_LIST_RECENT_LOCAL, 0, exe.string()) != nullptr; }, 5000));
    SubTab(L"recentplayopt");
    kittest::Pump(60);
    CContainerUI* recent = Container(GAME_LIST_RECENT_LOCAL, 0, exe.string());
    EXPECT_TRUE(Part(recent, 10)->IsVisible());
    EXPECT_EQ(kittest::Narrow(Part(recent, 10)->GetText()), "今天玩过");
    Grab(frame->Handle(), "join-recent-local");

    // The shortcut's command line as the host hands it over.
    h->mainWnd()->OnLauncherGame(L"-LG \"" + Util::StringEncoding::fromUtf8(exe.string()) + L"\"");
    EXPECT_TRUE(kittest::WaitFor([&] { return markers() == 2; }, 10000)) << "the shortcut started it again";
}

// A large library in the purchased list: only the tiles of the rows in view
// (and a row of margin each side) are built, in order, at the rows they show;
// scrolling builds and drops tiles as the rows come into view.
class LibraryScrollTest : public JoinTest {
protected:
    static constexpr int kColumns = 3;  // 1100 pixels wide: 270 a tile beside the margins and the scroll bar

    void SetUp() override {
        JoinTest::SetUp();
        if (HasFatalFailure()) return;
        SetWindowPos(frame->Handle(), nullptr, 0, 0, 1100, 700, SWP_NOMOVE | SWP_NOZORDER);
        SubTab(L"purchaseopt");
        list = wnd->GameList(GAME_LIST_PURCHASED);
        layout = dynamic_cast<CGameLayout*>(list);
        area = static_cast<CContainerUI*>(wnd->GetPaintManager().FindControl(L"gamelayout")->GetInterface(L"Container"));
        ASSERT_NE(layout, nullptr);
        ASSERT_NE(area, nullptr);
    }
    // Games first..last ("Game <id>", not downloaded) in id order: a page of the
    // platform's list, shown below the games listed before; or games bought
    // during the session, shown first (the latest at the top).
    void AddGames(int64_t first, int64_t last, bool session = false) {
        auto record = std::make_unique<PurchasedGameRecord>();
        for (int64_t id = first; id <= last; ++id) {
            *record = PurchasedGameRecord();
            record->info.gameID = id;
            std::swprintf(record->info.gameName, 256, L"Game %lld", static_cast<long long>(id));
            record->status = GAME_STATUS_NOT_DOWNLOADED;
            ASSERT_TRUE(session ? games->AddSessionPurchaseGame(GAME_LIST_PURCHASED, *record)
                                : games->AddPurchaseGame(GAME_LIST_PURCHASED, *record));
            order.insert(session ? order.begin() : order.end(), id);
        }
    }
    // Empty when the list shows what it must at this scroll position: the rows
    // in view built (no more), each tile the game of its position, at its row.
    std::string Mismatch() {
        CGameLayout::Rows rows;
        if (!layout->RowsInView(rows)) return "not placed";
        if (!(rows == layout->Window())) return "window not yet the rows in view";
        const int shown = games->GetListSize(GAME_LIST_PURCHASED);
        const int first = std::min(shown, rows.first * kColumns), end = std::min(shown, rows.end * kColumns);
        if (list->GetFixedHeight() != (shown + kColumns - 1) / kColumns * 170) return "height not of all rows";
        if (list->GetCount() != end - first)
            return "built " + std::to_string(list->GetCount()) + ", in view " + std::to_string(end - first);
        for (int i = 0; i < list->GetCount(); ++i) {
            auto* tile = static_cast<CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
            const std::string want = "Game " + std::to_string(order[static_cast<size_t>(first + i)]);
            if (kittest::Narrow(Part(tile, 2)->GetText()) != want) return "tile " + std::to_string(i) + " is not " + want;
            const int rowTop = list->GetPos().top + (rows.first + i / kColumns) * 170;
            if (tile->GetPos().top < rowTop || tile->GetPos().top >= rowTop + 170) return want + " not at its row";
        }
        return "";
    }
    void ScrollTo(int y) {
        area->SetScrollPos(SIZE{0, y});
        kittest::Pump(20);
    }
    void Settle(const char* where) {
        std::string last;
        const bool settled = kittest::WaitFor([&] { return (last = Mismatch()).empty(); }, 20000);
        ASSERT_TRUE(settled) << where << ": " << last;
    }

    CContainerUI* list = nullptr;
    CGameLayout* layout = nullptr;
    CContainerUI* area = nullptr;
    std::vector<int64_t> order;  // the games in the order the list shows them
};

TEST_F(LibraryScrollTest, OnlyTheRowsInViewAreBuiltFromTopToEnd) {
    ASSERT_NO_FATAL_FAILURE(AddGames(1, 5000));
    ASSERT_NO_FATAL_FAILURE(Settle("top"));
    EXPECT_EQ(kittest::Narrow(Part(static_cast<CContainerUI*>(list->GetItemAt(0)), 2)->GetText()), "Game 1")
        << "the platform's order, from the first page down";
    // 700 pixels show at most 5 rows of 170; with the margin below, 6 rows.
    EXPECT_LE(list->GetCount(), 6 * kColumns) << "of 5,000 games";
    Grab(frame->Handle(), "join-library-top");

    ASSERT_NO_FATAL_FAILURE(ScrollTo(area->GetScrollRange().cy / 2));
    ASSERT_NO_FATAL_FAILURE(Settle("middle"));
    EXPECT_LE(list->GetCount(), 7 * kColumns) << "the rows in view and one row of margin each side";
    EXPECT_GT(layout->Window().first, 800);
    Grab(frame->Handle(), "join-library-middle");

    ASSERT_NO_FATAL_FAILURE(ScrollTo(area->GetScrollRange().cy));
    ASSERT_NO_FATAL_FAILURE(Settle("end"));
    // 5,000 = 1,666 rows of 3 and two games: the last row holds games 4999 and 5000.
    const int count = list->GetCount();
    ASSERT_GT(count, 0);
    EXPECT_EQ(kittest::Narrow(Part(static_cast<CContainerUI*>(list->GetItemAt(count - 1)), 2)->GetText()), "Game 5000");
    EXPECT_EQ((count - 1) % kColumns, 1) << "game 5000 is the second of its row";
    Grab(frame->Handle(), "join-library-end");

    // Scrolling back drops the end's tiles and builds the top's again.
    ASSERT_NO_FATAL_FAILURE(ScrollTo(0));
    ASSERT_NO_FATAL_FAILURE(Settle("top again"));
    EXPECT_EQ(Container(GAME_LIST_PURCHASED, 5000), nullptr);
}

TEST_F(LibraryScrollTest, ATileBuiltLaterShowsItsDownloadAndTheListFollowsAddsAndTheLogout) {
    ASSERT_NO_FATAL_FAILURE(AddGames(1, 300));
    ASSERT_NO_FATAL_FAILURE(Settle("top"));
    // Game 300, at the end of the list, downloads while its tile is not built.
    std::shared_ptr<CDownloadMgr> downloads = games->DownloadMgr();
    ASSERT_NE(downloads, nullptr);
    games->SetSeedPath(300, "/seeds/game300.torrent");
    games->SetGameStatus(300, GAME_STATUS_DOWNLOADING);
    const int64_t total = int64_t{300} << 20, done = int64_t{120} << 20;
    downloads->OnDownloadInfoUpdate("/seeds/game300.torrent", total, done, 1536.0, 40, false, DOWNLOAD_STATUS_DOWNLOADING);
    bool reported = false;  // posted after the report: the report was handled when it ran
    games->Host().PostWork([&reported] { reported = true; });
    ASSERT_TRUE(kittest::WaitFor([&] { return reported; }, 10000));
    ASSERT_EQ(Container(GAME_LIST_PURCHASED, 300), nullptr) << "the report reached a game without a tile";

    const std::string speed = kittest::Narrow(CDownloadMgr::SpeedText(DOWNLOAD_STATUS_DOWNLOADING, 1536.0));
    const std::string size = kittest::Narrow(CDownloadMgr::SizeText(total, done));
    auto showsProgress = [&](CContainerUI* tile) {
        auto* bar = static_cast<CProgressUI*>(Part(tile, 5, 1)->GetInterface(L"Progress"));
        return Part(tile, 5)->IsVisible() && kittest::Narrow(Part(tile, 5, 0)->GetText()) == speed &&
               kittest::Narrow(Part(tile, 5, 3)->GetText()) == size && bar && bar->GetValue() == 40;
    };
    for (const char* pass : {"built after the report", "built again"}) {
        SCOPED_TRACE(pass);
        ASSERT_NO_FATAL_FAILURE(ScrollTo(area->GetScrollRange().cy));
        ASSERT_NO_FATAL_FAILURE(Settle("end"));
        CContainerUI* tile = Container(GAME_LIST_PURCHASED, 300);
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(showsProgress(tile)) << kittest::Narrow(Part(tile, 5, 0)->GetText());
        if (std::string(pass) == "built after the report") Grab(frame->Handle(), "join-library-progress");
        ASSERT_NO_FATAL_FAILURE(ScrollTo(0));
        ASSERT_NO_FATAL_FAILURE(Settle("top"));
        EXPECT_EQ(Container(GAME_LIST_PURCHASED, 300), nullptr);
    }
    // A change of the record resets the progress texts, built or not.
    games->SetGameStatus(300, GAME_STATUS_PAUSED);
    ASSERT_NO_FATAL_FAILURE(ScrollTo(area->GetScrollRange().cy));
    ASSERT_NO_FATAL_FAILURE(Settle("end, paused"));
    ASSERT_NE(Container(GAME_LIST_PURCHASED, 300), nullptr);
    EXPECT_EQ(kittest::Narrow(Part(Container(GAME_LIST_PURCHASED, 300), 5, 0)->GetText()), "停止了下载");
    EXPECT_EQ(kittest::Narrow(Part(Container(GAME_LIST_PURCHASED, 300), 5, 3)->GetText()), size) << "paused keeps its size";

    // A page's game comes in below; a game bought now shows first. The list
    // grows by their row.
    ASSERT_NO_FATAL_FAILURE(ScrollTo(0));
    ASSERT_NO_FATAL_FAILURE(AddGames(302, 302));
    ASSERT_NO_FATAL_FAILURE(AddGames(301, 301, true));
    ASSERT_NO_FATAL_FAILURE(Settle("added"));
    EXPECT_EQ(list->GetFixedHeight(), 101 * 170);
    EXPECT_NE(Container(GAME_LIST_PURCHASED, 301), nullptr);
    EXPECT_EQ(Container(GAME_LIST_PURCHASED, 302), nullptr) << "below the rows in view";
    Grab(frame->Handle(), "join-library-bought-now");

    // The download view shows the games not installed: an installed one leaves it.
    games->SetGameStatus(301, GAME_STATUS_INSTALLED);
    SubTab(L"downloadgameopt");
    ASSERT_TRUE(kittest::WaitFor([&] { return list->GetCount() > 0 && Container(GAME_LIST_PURCHASED, 301) == nullptr; }, 10000));
    EXPECT_NE(Container(GAME_LIST_PURCHASED, 1), nullptr);
    EXPECT_EQ(list->GetFixedHeight(), 101 * 170) << "301 games not installed";
    Grab(frame->Handle(), "join-library-download-view");

    // Logout: the tiles go with the records.
    games->ClearPurchaseList(GAME_LIST_PURCHASED);
    ASSERT_TRUE(kittest::WaitFor([&] { return list->GetCount() == 0 && list->GetFixedHeight() == 0; }, 10000));
}

}  // namespace
}  // namespace frametest
