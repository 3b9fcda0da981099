// The main frame on the main-window service: shown through the service, its
// clicks become request messages, its game area follows the game manager's
// lists, its lists follow the width, its messages carry whole game ids and
// owned texts, the second instance's command line and the wheel reach the
// service, and exit while one of its dialogs runs.
#include "FrameFixture.h"
#include "MainFrameHandOver.h"
#include "desktop/PageOpener.h"
#include "mainframe/CommonMsgBox.h"
#include "mainframe/TusiTipWnd.h"
#include "util/StringEncoding.h"

#include <QCoreApplication>
#include <QImage>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace frametest {
namespace {

using namespace MainFrameMsg;

// The window carries the frame's class and title at 1100 × 700, and the store tab comes first.
TEST_F(FrameFixture, ServiceShowsTheFrameFromItsLayout) {
    const HWND hwnd = frame->Handle();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(kittest::Narrow(GetClassName(hwnd)), "TvrMainFrame");
    // The hand-over looks the frame up by this class, so both must name the same class.
    EXPECT_EQ(FindWindow(TvrHandOver::kMainFrameClass, nullptr), hwnd) << "the host's hand-over finds it";
    EXPECT_EQ(kittest::Narrow(GetWindowText(hwnd)), "托瓦伦");
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 1100);
    EXPECT_EQ(rc.bottom - rc.top, 700);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(Find(L"gamearealayout")->IsVisible()) << "the store view comes first";
    EXPECT_TRUE(static_cast<COptionUI*>(Find(L"shopopt")->GetInterface(L"Option"))->IsSelected());
    Grab(hwnd, "mainframe-store", false);
    // Games the library listed before the window existed get their tiles now.
    EXPECT_EQ(games->waitingTilesMade, 1);

    // The close button and the system close only hide it.
    Click(Find(L"closebtn"));
    // The close button only hides the frame; the "mygame" tray command shows it again, and
    // SC_CLOSE hides it while the window lives on.
    EXPECT_FALSE(IsWindowVisible(hwnd));
    h->mainWnd()->OnTrayCommand(L"mygame");
    EXPECT_TRUE(IsWindowVisible(hwnd)) << "the tray shows it again";
    SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsWindow(hwnd));
}

// While an automatic login is under way the title strip shows neither the
// signed-out user ("登录") nor a signed-in one; its answer shows the outcome.
TEST_F(FrameFixture, AnAutomaticLoginUnderWayShowsNeitherUser) {
    // These are the header controls of each state; the test checks each pair's visibility as a
    // whole.
    const std::vector<const wchar_t*> signedOut = {L"unloginuserface", L"unloginname"};
    const std::vector<const wchar_t*> signedIn = {L"loginuserface", L"loginname"};
    const auto expectShown = [this](const std::vector<const wchar_t*>& names, bool shown) {
        for (const wchar_t* name : names)
            EXPECT_EQ(Find(name)->IsVisible(), shown) << kittest::Narrow(name);
    };
    // While an answer is awaited, both pairs are hidden.
    frame->AwaitLoginAnswer(true);
    expectShown(signedOut, false);
    expectShown(signedIn, false);
    Grab(frame->Handle(), "mainframe-header-login-under-way", false);

    // Refused (or no answer in time): the signed-out user.
    frame->AwaitLoginAnswer(false);
    expectShown(signedOut, true);

    // Signed in: the user, and the end of the wait keeps it.
    frame->AwaitLoginAnswer(true);
    // The user is signed in and shown during the wait, so ending the wait must not bring back the
    // signed-out pair.
    frame->SetSignedIn(true);
    frame->ShowLoginUser(L"demo");
    frame->AwaitLoginAnswer(false);
    expectShown(signedOut, false);
    expectShown(signedIn, true);
    Grab(frame->Handle(), "mainframe-header-signed-in", false);
}

TEST_F(FrameFixture, MaximisedTheFrameFillsTheWorkArea) {
    // A 1600 × 900 screen with a 40-pixel bar at the bottom leaves a work area of 1600 × 860, and
    // the maximised size must match the work area rather than the screen.
    const RECT screen{0, 0, 1600, 900}, work{0, 0, 1600, 860};
    SetScreenForTest(&screen, &work);
    MINMAXINFO info{};
    SendMessage(frame->Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The override is dropped as soon as the answer is in, so later messages see the real screen.
    SetScreenForTest(nullptr, nullptr);
    EXPECT_EQ(info.ptMaxPosition.x, 0);
    EXPECT_EQ(info.ptMaxPosition.y, 0);
    EXPECT_EQ(info.ptMaxSize.x, 1600);
    EXPECT_EQ(info.ptMaxSize.y, 860);
}

TEST_F(FrameFixture, ClicksBecomeRequestMessages) {
    // From here on, messages from WM_APP upwards are recorded and swallowed before the frame
    // handles them.
    Trap();
    trap.pass = {WM_MAINFRAME_REFRESH_GAMES};  // handled, so that the next click asks again
    struct Row {
        const wchar_t* control;
        bool signedIn;
        bool offline;
        std::vector<std::pair<UINT, WPARAM>> posted;
    };
    // Each row gives the control clicked, whether to be signed in first, whether to lose the
    // network first, and the exact messages posted. The rows run in order and state carries over,
    // so "addlocalgame" signed out asks for the login, and the same control once signed in posts
    // the add-local request.
    const std::vector<Row> rows = {
        {L"unloginname", false, false, {{WM_MAINFRAME_SHOW_LOGIN, 0}}},
        {L"shopopt", false, false, {{WM_MAINFRAME_SHOW_PAGE, 1}}},
        {L"mygameopt", false, false, {{WM_MAINFRAME_SHOW_PAGE, 0}}},
        {L"loginuserface", false, false, {{WM_MAINFRAME_SHOW_LOGIN, 0}}},
        {L"recentplayopt", false, false, {{WM_MAINFRAME_REFRESH_GAMES, 0}}},
        {L"purchaseopt", false, false, {{WM_MAINFRAME_REFRESH_GAMES, 0}}},
        {L"localopt", false, false, {{WM_MAINFRAME_REFRESH_GAMES, 0}}},
        {L"allgameopt", false, false, {{WM_MAINFRAME_REFRESH_GAMES, 0}}},
        {L"downloadgameopt", false, false, {{WM_MAINFRAME_REFRESH_GAMES, 0}}},
        {L"addlocalgame", false, false, {{WM_MAINFRAME_SHOW_LOGIN, 0}}},
        {L"addlocalgametoo", false, false, {{WM_MAINFRAME_ADD_LOCAL_GAME, 0}}},
        {L"recommendfirstbtn", false, true, {{WM_MAINFRAME_OFFLINE_NOTICE, 0}}},
        {L"addlocalgame", true, false, {{WM_MAINFRAME_ADD_LOCAL_GAME, 0}}},
        {L"loginuserface", true, false, {}},  // no store browser: nothing to show
    };
    bool signedIn = false;
    for (const Row& row : rows) {
        // Sign-in happens once, at the first row that needs it, and is never undone here.
        if (row.signedIn && !signedIn) {
            SignIn();
            signedIn = true;
        }
        if (row.offline) h->mainWnd()->SetNetLost();
        // Cleared for each row, so the comparison sees only this click's messages.
        trap.seen.clear();
        Click(Find(row.control));
        EXPECT_EQ(trap.seen, row.posted) << kittest::Narrow(row.control);
    }
    // These two are checked in the game manager's log, not in the trap.
    Click(Find(L"allstartbtn"));
    Click(Find(L"allstopbtn"));
    EXPECT_TRUE(games->log.has("DownloadAll"));
    EXPECT_TRUE(games->log.has("PauseAll"));
}

TEST_F(FrameFixture, GameAreaShowsWhatTheChosenListHolds) {
    SignIn();
    struct Row {
        const wchar_t* subTab;
        int sizes[4];  // local, recent local, purchased, recent purchased
        int uninstalled;
        const wchar_t* filter;  // the filter chosen before
        std::vector<std::wstring> shown;
        const char* allText;
        const char* downloadText;
        bool downloadEnabled;
        const char* filterCall;
    };
    // Recent play shows each recent list that has games and falls back to recommendations when
    // both are empty, whatever the full lists hold. Purchased with five games and none uninstalled
    // disables the download filter, shows "下载管理 0" and filters all. With two uninstalled the
    // filter stays enabled, shows its count and the start and stop buttons, and filters the
    // uninstalled ones.
    const std::vector<Row> rows = {
        {L"recentplayopt", {0, 0, 0, 2}, 0, nullptr, {L"purchasegamelab", L"recentlypglist"}},
        {L"recentplayopt", {0, 3, 0, 0}, 0, nullptr, {L"localgamelab", L"recentlylglist"}},
        {L"recentplayopt", {0, 3, 0, 2}, 0, nullptr,
         {L"purchasegamelab", L"recentlypglist", L"localgamelab", L"recentlylglist"}},
        {L"recentplayopt", {4, 0, 5, 0}, 0, nullptr, {L"recommendlayout"}},
        {L"purchaseopt", {4, 0, 0, 0}, 0, nullptr, {L"recommendlayout"}},
        {L"purchaseopt", {0, 0, 5, 0}, 0, L"downloadgameopt", {L"downloadlayout", L"purchasegamelist"}, "全部 5",
         "下载管理 0", false, "FilterPurchaseItems all"},
        {L"purchaseopt", {0, 0, 5, 0}, 2, L"downloadgameopt",
         {L"downloadlayout", L"purchasegamelist", L"allstartbtn", L"allstopbtn"}, "全部 5", "下载管理 2", true,
         "FilterPurchaseItems uninstalled"},
        {L"localopt", {0, 1, 1, 1}, 0, nullptr, {L"recommendlayout"}},
        {L"localopt", {1, 0, 0, 0}, 0, nullptr, {L"localgamelist"}},
    };
    // Every area that may show; the visible ones are gathered and compared as a sorted set, so
    // their order does not matter.
    const wchar_t* watched[] = {L"downloadlayout", L"recommendlayout", L"purchasegamelab", L"localgamelab",
                                L"recentlypglist", L"recentlylglist", L"purchasegamelist", L"localgamelist"};
    for (const Row& row : rows) {
        // ShowMyGame reads these counts through GetListSize and CountUninstalledGames.
        std::copy(std::begin(row.sizes), std::end(row.sizes), games->sizes);
        games->uninstalled = row.uninstalled;
        // Tabs and filters are set on the option controls directly, without going through Click.
        static_cast<COptionUI*>(Find(row.subTab)->GetInterface(L"Option"))->Selected(true, false);
        if (row.filter) static_cast<COptionUI*>(Find(row.filter)->GetInterface(L"Option"))->Selected(true, false);
        // Cleared so that the expected filter call must come from this ShowMyGame.
        games->log.clear();
        wnd->ShowMyGame(0);
        EXPECT_TRUE(Find(L"gamearealayout")->IsVisible());
        std::vector<std::wstring> shown;
        for (const wchar_t* name : watched)
            if (Find(name)->IsVisible()) shown.emplace_back(name);
        if (row.allText) {
            if (Find(L"allstartbtn")->IsVisible()) shown.emplace_back(L"allstartbtn");
            if (Find(L"allstopbtn")->IsVisible()) shown.emplace_back(L"allstopbtn");
            EXPECT_EQ(kittest::Narrow(Find(L"allgameopt")->GetText()), row.allText);
            EXPECT_EQ(kittest::Narrow(Find(L"downloadgameopt")->GetText()), row.downloadText);
            EXPECT_EQ(Find(L"downloadgameopt")->IsEnabled(), row.downloadEnabled);
            EXPECT_TRUE(games->log.has(row.filterCall)) << row.filterCall;
            // A disabled download filter leaves the "all" filter selected, even though the row
            // chose the download filter before.
            if (!row.downloadEnabled)
                EXPECT_TRUE(static_cast<COptionUI*>(Find(L"allgameopt")->GetInterface(L"Option"))->IsSelected());
        }
        std::vector<std::wstring> expected = row.shown;
        std::sort(expected.begin(), expected.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected) << kittest::Narrow(row.subTab) << " sizes " << row.sizes[0] << row.sizes[1]
                                   << row.sizes[2] << row.sizes[3];
    }
    // Logged out, the games tab sends the user to the login instead.
    Trap();
    // Signed out, ShowMyGame keeps the game area hidden and posts a login request, which the trap
    // sees after the pump.
    h->mainWnd()->UninitLogout();
    wnd->ShowMyGame(0);
    EXPECT_FALSE(Find(L"gamearealayout")->IsVisible());
    kittest::Pump(20);
    EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_MAINFRAME_SHOW_LOGIN, 0}}));
}

TEST_F(FrameFixture, TilesAddedInOnePassRefreshTheGameAreaOnce) {
    Trap();
    trap.pass = {WM_MAINFRAME_REFRESH_GAMES};
    // All ten tiles are added before the event loop runs, so they fall into one pass.
    for (int i = 0; i < 10; ++i) AddTile(GAME_LIST_PURCHASED, true, 500 + i);
    kittest::Pump(20);
    // Ten additions in one pass give a single refresh request.
    EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_MAINFRAME_REFRESH_GAMES, 0}}));
    for (int i = 0; i < 3; ++i) AddTile(GAME_LIST_PURCHASED, true, 600 + i);
    kittest::Pump(20);
    // The record is not cleared, so two entries mean one refresh for each pass.
    EXPECT_EQ(trap.seen.size(), 2u) << "the next pass asks again";
}

TEST_F(FrameFixture, TileListsTakeTheHeightOfTheirRowsAtEachWidth) {
    for (int i = 0; i < 7; ++i) AddTile(GAME_LIST_PURCHASED, true, 100 + i);
    CContainerUI* list = wnd->GameList(GAME_LIST_PURCHASED);
    ASSERT_EQ(list->GetCount(), 7);
    struct Row {
        int width;
        int height;
    };
    // 270 × 170 per tile, beside 2 × 20 of margin and a 9-pixel scroll bar:
    // 1100 → 3 columns, 1400 → 5, 1000 → 3, 2000 → 7.
    for (const Row& row : {Row{1100, 510}, Row{1400, 340}, Row{1000, 510}, Row{2000, 170}}) {
        // Only the width changes; the height stays at 700, and position and stacking order are
        // kept.
        SetWindowPos(frame->Handle(), nullptr, 0, 0, row.width, 700, SWP_NOMOVE | SWP_NOZORDER);
        kittest::Pump(10);
        // Seven tiles in 3 columns take 3 rows: 3 × 170 = 510. In 5 columns they take 2 rows
        // (340), and in 7 columns one row (170).
        EXPECT_EQ(list->GetFixedHeight(), row.height) << row.width;
    }
    // An empty list collapses to zero height.
    EXPECT_EQ(wnd->GameList(GAME_LIST_LOCAL)->GetFixedHeight(), 0) << "no rows";
    // Removing tiles lays the list out again.
    CControlUI* first = list->GetItemAt(0);
    // Back to 3 columns before the removals, so the expected height can be worked out.
    SetWindowPos(frame->Handle(), nullptr, 0, 0, 1100, 700, SWP_NOMOVE | SWP_NOZORDER);
    // The manager drops the tile before the frame removes its container, so the map never holds a
    // removed container.
    games->byContainer.erase(first);
    EXPECT_TRUE(wnd->RemoveGameTile(GAME_LIST_PURCHASED, static_cast<CContainerUI*>(first)));
    // Two more come off the front, leaving four tiles.
    for (int i = 0; i < 2; ++i) {
        CControlUI* c = list->GetItemAt(0);
        games->byContainer.erase(c);
        wnd->RemoveGameTile(GAME_LIST_PURCHASED, static_cast<CContainerUI*>(c));
    }
    EXPECT_EQ(list->GetFixedHeight(), 340) << "4 tiles in 3 columns";
    // A null container is refused, and kind 4 lies past the four list kinds, so no tile is made.
    EXPECT_FALSE(wnd->RemoveGameTile(GAME_LIST_PURCHASED, nullptr));
    EXPECT_EQ(wnd->AddGameTile(static_cast<GameListKind>(4)), nullptr);

    SignIn();
    static_cast<COptionUI*>(Find(L"purchaseopt")->GetInterface(L"Option"))->Selected(true, false);
    games->sizes[GAME_LIST_PURCHASED] = 4;
    games->uninstalled = 4;
    wnd->ShowMyGame(2);
    kittest::Pump(30);
    Grab(frame->Handle(), "mainframe-purchased", false);
    // With the purchased list empty, the refresh shows the recommendations.
    games->sizes[GAME_LIST_PURCHASED] = 0;
    wnd->SetRecommendGame(0, L"", L"A game with a rather long name that does not fit", L"¥ 48.00");
    wnd->SetRecommendGame(1, L"", L"Second", L"免费");
    // Index 3 lies past the three recommendation slots, so it is refused.
    EXPECT_FALSE(wnd->SetRecommendGame(3, L"", L"x", L"y"));
    wnd->RefreshGameArea();
    kittest::Pump(30);
    Grab(frame->Handle(), "mainframe-recommendations", false);
    wnd->ClearRecommendGames();
    // Item 2 of a slot holds the game's name, and it is emptied by the clear.
    EXPECT_EQ(kittest::Narrow(static_cast<CContainerUI*>(Find(L"recommendgamefirse")->GetInterface(L"Container"))
                                  ->GetItemAt(2)
                                  ->GetText()),
              "");
}

// Local games without a game recommend others: a slot shows only with a game in
// it, so fewer recommendations than slots leave no empty picture, and a logout
// empties them all.
TEST_F(FrameFixture, RecommendationSlotsShowOnlyWithAGameInThem) {
    // The slot names are spelled as the layout has them.
    const wchar_t* const slotNames[3] = {L"recommendgamefirse", L"recommendgamesecond", L"recommendgamethird"};
    // Gathers the names of the visible slots, in slot order.
    const auto shownSlots = [&] {
        std::vector<std::string> shown;
        for (const wchar_t* name : slotNames) {
            auto* slot = static_cast<CContainerUI*>(Find(name)->GetInterface(L"Container"));
            if (!slot->IsVisible()) continue;
            // A shown slot has its game's name and price.
            EXPECT_FALSE(slot->GetItemAt(2)->GetText().IsEmpty()) << kittest::Narrow(name);
            EXPECT_FALSE(slot->GetItemAt(3)->GetText().IsEmpty()) << kittest::Narrow(name);
            shown.push_back(kittest::Narrow(slot->GetItemAt(2)->GetText()));
        }
        return shown;
    };
    SignIn();
    games->sizes[GAME_LIST_LOCAL] = 0;
    // With the local list empty, the game area shows the recommendations layout.
    wnd->ShowMyGame(3);
    kittest::Pump(30);
    ASSERT_TRUE(Find(L"recommendlayout")->IsVisible());
    EXPECT_EQ(shownSlots(), std::vector<std::string>{}) << "nothing arrived yet";

    wnd->SetRecommendGame(0, L"", L"Clockwork Harbor", L"原价 ￥ 48.00 仅售 ￥ 36.00");
    // A later call with empty texts sets only the picture; the check below shows that the name set
    // before is kept.
    wnd->SetRecommendGame(0, L"file='MainWnd\\gamepic_bk.png'", L"", L"");  // its picture came
    wnd->RefreshGameArea();
    // Waited for, since the slot shows only after the refresh has been handled.
    ASSERT_TRUE(kittest::WaitFor([&] { return !shownSlots().empty(); }));
    EXPECT_EQ(shownSlots(), std::vector<std::string>{"Clockwork Harbor"});
    Grab(frame->Handle(), "mainframe-local-one-recommendation", false);

    wnd->SetRecommendGame(1, L"", L"雪原猎人", L"原价 ￥ 30.00 仅售 ￥ 30.00");
    wnd->RefreshGameArea();
    ASSERT_TRUE(kittest::WaitFor([&] { return shownSlots().size() == 2; }));
    EXPECT_EQ(shownSlots(), (std::vector<std::string>{"Clockwork Harbor", "雪原猎人"}));
    Grab(frame->Handle(), "mainframe-local-two-recommendations", false);
    // Painted, the two lie side by side inside the recommendations' row.
    const RECT first = Find(slotNames[0])->GetPos(), second = Find(slotNames[1])->GetPos();
    const RECT row = Find(slotNames[0])->GetParent()->GetPos();
    EXPECT_GT(first.right, first.left);
    // A first slot that ends where or before the second begins means no overlap.
    EXPECT_LE(first.right, second.left);
    EXPECT_GE(first.left, row.left);
    EXPECT_LE(second.right, row.right);

    // The clear and refresh stand in for a logout.
    wnd->ClearRecommendGames();
    wnd->RefreshGameArea();
    kittest::Pump(30);
    EXPECT_EQ(shownSlots(), std::vector<std::string>{}) << "the logout leaves slots behind";
    // A late picture of a recommendation of the last session shows no slot.
    wnd->SetRecommendGame(2, L"file='MainWnd\\gamepic_bk.png'", L"", L"");
    wnd->RefreshGameArea();
    kittest::Pump(30);
    EXPECT_EQ(shownSlots(), std::vector<std::string>{});
}

TEST_F(FrameFixture, GameIdsArriveWholeAndTextsAreFreedInEveryCase) {
    // 2^40 + 5 does not fit in 32 bits, so a cut id would show as a different number.
    const int64_t bigId = (int64_t{1} << 40) + 5;
    std::vector<int64_t> asked;
    dialogs.addInstallGame = [&](HWND, int64_t id) {
        asked.push_back(id);
        return FrameDialogFactories::Made();
    };
    wnd->PostGameRequest(WM_MAINFRAME_ADD_INSTALLED_GAME, bigId);
    // A request for game 0 opens no dialog; only the big id reaches the factory.
    wnd->PostGameRequest(WM_MAINFRAME_ADD_INSTALLED_GAME, 0);
    kittest::Pump(30);
    EXPECT_EQ(asked, std::vector<int64_t>{bigId});

    // The notice first, then the reset of the whole id.
    const int64_t fullDisk = (int64_t{1} << 33) + 1;
    Purchased(fullDisk, GAME_STATUS_QUEUED);
    std::string boxText;
    WhenWindow(L"CommonMsgBox", [&](HWND box) {
        // Runs inside the box's loop, where nothing may have been reset yet.
        EXPECT_TRUE(games->log.lines().empty()) << "nothing is reset while the notice shows";
        boxText = "shown";
        Grab(box, "msgbox-disk-full");
        PostMessage(box, WM_CLOSE, 2, 0);
    });
    wnd->PostGameRequest(WM_MAINFRAME_DISK_FULL, fullDisk);
    // SetInstallFolder is the last reset, so waiting for it waits for the whole sequence.
    ASSERT_TRUE(kittest::WaitFor([&] { return games->log.has("SetInstallFolder"); }));
    EXPECT_EQ(boxText, "shown");
    const std::string id = std::to_string(fullDisk);
    // The status goes back to 1 and the start time and paths are cleared, in this order, each with
    // the full id.
    EXPECT_EQ(games->log.lines(), (std::vector<std::string>{"SetGameStatus " + id + " 1", "SetDownloadStartTime " + id + " 0",
                                                            "SetSeedPath " + id + " ''", "SetDownloadFolder " + id + " ''",
                                                            "SetInstallFolder " + id + " ''"}));

    // Tips: the game manager's owned text and the service's buffer.
    wnd->PostTip(L"游戏文件不存在");
    ASSERT_TRUE(kittest::WaitFor([] { return FindWindow(L"TusiTipWnd", nullptr) != nullptr; }));
    HWND tip = FindWindow(L"TusiTipWnd", nullptr);
    // Sending the close timer's tick closes the tip at once instead of after its delay.
    SendMessage(tip, WM_TIMER, CTusiTipWnd::kCloseTimer, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(tip); }));
    h->mainWnd()->ShowTusiTip(L"");  // an empty text only frees its buffer
    h->mainWnd()->ShowTusiTip(L"已添加");
    ASSERT_TRUE(kittest::WaitFor([] { return FindWindow(L"TusiTipWnd", nullptr) != nullptr; }));
    // A text posted to a frame that goes is freed with the message (the
    // sanitizer's leak check holds the test to it).
    h->mainWnd()->ShowTusiTip(L"never shown");
    h->mainWnd()->DestroyMainFrame();
    // Cleared so that TearDown does not reach the destroyed window's paint manager.
    wnd = nullptr;
    kittest::Pump(30);
    EXPECT_EQ(FindWindow(L"TusiTipWnd", nullptr), nullptr) << "the frame's tips go with it";
}

TEST_F(FrameFixture, TileCommandsFindTheirTileAndRecord) {
    SignIn();
    Trap();
    // The trap stays installed but neither records nor swallows, so the commands reach the frame.
    trap.swallow = false;
    // This id is past 32 bits, so the tile command must carry it whole.
    CContainerUI* downloading = AddTile(GAME_LIST_PURCHASED, true, (int64_t{1} << 35) + 7);
    Purchased((int64_t{1} << 35) + 7, GAME_STATUS_DOWNLOADING);
    CContainerUI* fresh = AddTile(GAME_LIST_PURCHASED, true, 42);
    Purchased(42, GAME_STATUS_NOT_DOWNLOADED);
    CContainerUI* downloaded = AddTile(GAME_LIST_PURCHASED, true, 43);
    Purchased(43, GAME_STATUS_DOWNLOADED);  // install paths unknown
    // A local tile is known by its path; its id is 0.
    CContainerUI* local = AddTile(GAME_LIST_LOCAL, false, 0, "/games/x/run.sh");
    std::vector<int64_t> asked;
    dialogs.addInstallGame = [&](HWND, int64_t id) {
        asked.push_back(id);
        return FrameDialogFactories::Made();
    };
    // Clears the log, posts the command as the tile's menu does, lets the frame handle it, and
    // returns what the manager was asked.
    auto post = [&](UINT cmd, CControlUI* c) {
        games->log.clear();
        PostTile(cmd, c);
        kittest::Pump(30);
        return games->log.lines();
    };
    using L = std::vector<std::string>;
    const std::string big = std::to_string((int64_t{1} << 35) + 7);
    EXPECT_EQ(post(ID_MENU_LAUNCH_GAME, downloading), L{"LaunchGame " + big});
    EXPECT_EQ(post(ID_MENU_START_DOWNLOAD, downloading), L{}) << "a running download is left alone";
    EXPECT_EQ(post(ID_MENU_PAUSE_DOWNLOAD, downloading), L{"PauseDownload " + big});
    // A game not yet downloaded is set to status 4 before its tile starts the download.
    EXPECT_EQ(post(ID_MENU_START_DOWNLOAD, fresh), (L{"SetGameStatus 42 4", "OpenDownLoadGame 42"}));
    // With no install paths, the manager is not asked; the install dialog is asked for game 43
    // instead.
    EXPECT_EQ(post(ID_MENU_INSTALL_GAME, downloaded), L{}) << "no install paths: the dialog asks for them";
    kittest::Pump(30);
    EXPECT_EQ(asked, std::vector<int64_t>{43});
    EXPECT_EQ(post(ID_MENU_OPEN_DOWNLOAD_FOLDER, fresh), L{"OpenDownloadFolder 42"});
    EXPECT_EQ(post(ID_MENU_CREATE_SHORTCUT, fresh), L{"CreateDesktopShutcut 42"});
    EXPECT_EQ(post(ID_MENU_LOCAL_LAUNCH, local), L{"LaunchGame /games/x/run.sh"});
    // Deleting a local game sets its local status to 9.
    EXPECT_EQ(post(ID_MENU_LOCAL_DELETE, local), L{"SetLocalStatus /games/x/run.sh 9"});
    EXPECT_EQ(post(ID_MENU_PAUSE_DOWNLOAD, local), L{}) << "a local tile has no download";
    // A command for a game whose tile went, and whose container's address a
    // tile of another game took: the other game is left alone.
    for (const auto& [container, game] : std::vector<std::pair<CControlUI*, int64_t>>{{fresh, 77}, {local, 42}}) {
        games->log.clear();
        MainFrameMsg::TileCommand gone;
        gone.container = container;
        gone.purchase = true;
        gone.gameId = game;
        MainFrameMsg::PostTileCommand(frame->Handle(), ID_MENU_START_DOWNLOAD, gone);
        kittest::Pump(30);
        EXPECT_EQ(games->log.lines(), L{}) << "game " << game;
    }
    // The key differs from the local tile's path, so the command does not match its tile.
    MainFrameMsg::TileCommand otherKey;
    otherKey.container = local;
    otherKey.gameKey = "/games/gone/run.sh";
    MainFrameMsg::PostTileCommand(frame->Handle(), ID_MENU_LOCAL_DELETE, otherKey);
    kittest::Pump(30);
    EXPECT_EQ(games->log.lines(), L{}) << "another local game's tile";
    // With the tile gone from the manager, its container maps to nothing.
    games->byContainer.erase(fresh);
    EXPECT_EQ(post(ID_MENU_START_DOWNLOAD, fresh), L{}) << "a container without tile does nothing";

    // Offline, network commands stop with the notice.
    h->mainWnd()->SetNetLost();
    trap.swallow = true;
    // The re-download passes through to the frame, which answers it with the offline notice; both
    // are recorded, the first with its container as wParam.
    trap.pass = {ID_MENU_REDOWNLOAD};
    trap.seen.clear();
    EXPECT_EQ(post(ID_MENU_REDOWNLOAD, downloading), L{});
    EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{ID_MENU_REDOWNLOAD, reinterpret_cast<WPARAM>(downloading)},
                                                               {WM_MAINFRAME_OFFLINE_NOTICE, 0}}));
    trap.seen.clear();
    // The purchased tile's button while offline changes nothing either.
    Purchased(42, GAME_STATUS_NOT_DOWNLOADED);
    games->log.clear();
    CControlUI* button = static_cast<CContainerUI*>(downloaded)->GetItemAt(0);
    ASSERT_NE(button, nullptr);
    TNotifyUI msg;
    msg.sType = L"click";
    msg.pSender = button;
    // Named as the purchase tile's button, so the frame's Notify handles the click as that button.
    button->SetName(L"GameItemPurchase_opt");
    wnd->Notify(msg);
    kittest::Pump(20);
    EXPECT_TRUE(games->log.lines().empty());
    // Offline, the click yields only the notice and asks the manager for nothing.
    EXPECT_EQ(trap.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_MAINFRAME_OFFLINE_NOTICE, 0}}));
}

// A box's grab (its own window, without its shadow): at each corner of its
// rounded frame (margin pixels inside the window) the outermost pixel is what
// lies outside the frame, and no pixel near it is light: a light one is the
// window's bare ground showing past the frame's rounding.
void ExpectCornersClippedToTheFrame(const std::string& file, int margin = 30) {
    const QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull()) << file;
    // The top-left pixel stands for what lies outside the frame, and it must be fully transparent.
    const QRgb outside = image.pixel(0, 0);
    ASSERT_EQ(qAlpha(outside), 0) << "the grab's band outside the frame is not cut away";
    // Each corner point lies margin pixels in from two edges of the grab.
    const int left = margin, top = margin, right = image.width() - margin - 1, bottom = image.height() - margin - 1;
    const struct {
        const char* name;
        int x, y, dx, dy;  // the corner pixel, and the way into the frame
    } corners[] = {{"top left", left, top, 1, 1},
                   {"top right", right, top, -1, 1},
                   {"bottom left", left, bottom, 1, -1},
                   {"bottom right", right, bottom, -1, -1}};
    for (const auto& c : corners) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image.pixel(c.x, c.y), outside) << "the frame's corner is not cut round";
        // A 6 × 6 block stepping into the frame from each corner; transparent pixels are skipped,
        // and any other must be darker than grey 0x80.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const QRgb p = image.pixel(c.x + i * c.dx, c.y + j * c.dy);
                if (qAlpha(p) == 0) continue;
                EXPECT_LT(qGray(p), 0x80) << "a light pixel at " << c.x + i * c.dx << "," << c.y + j * c.dy << ": "
                                          << std::hex << p;
            }
    }
}

// The frame asks its questions ("您确定…吗？") with the question icon and tells
// its notices with the cross; each box is cut to its rounded frame.
TEST_F(FrameFixture, QuestionsShowTheQuestionIconAndBoxesTheirRoundedCorners) {
    SignIn();
    CContainerUI* tile = AddTile(GAME_LIST_PURCHASED, true, 42);
    Purchased(42, GAME_STATUS_DOWNLOADING);
    const struct {
        const char* grab;
        std::function<void()> open;
        const char* text;
        int type;
    } rows[] = {
        {"msgbox-redownload", [&] { PostTile(ID_MENU_REDOWNLOAD, tile); }, "您确定重新下载吗？", 2},
        {"msgbox-delete-download", [&] { PostTile(ID_MENU_DELETE_DOWNLOAD, tile); }, "您确定删除下载吗？", 2},
        {"msgbox-change-user", [&] { PostMessage(frame->Handle(), ID_MENU_CHANGE_USER, 0, 0); },
         "您确定退出当前账户吗？", 2},
        {"msgbox-files-lost", [&] { wnd->PostGameRequest(WM_MAINFRAME_DOWNLOAD_FILES_LOST, 42); },
         "下载的游戏文件已被删除,请重新下载.", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.grab);
        std::string text, icon;
        bool answered = false;
        WhenWindow(L"CommonMsgBox", [&](HWND box) {
            CPaintManagerUI* pm = CPaintManagerUI::FromWindow(box);
            text = kittest::Narrow(pm->FindControl(L"tipslabel")->GetText());
            icon = kittest::Narrow(pm->FindControl(L"statusbtn")->GetBkImage());
            kittest::Pump(20);
            Grab(box, row.grab, false);
            ExpectCornersClippedToTheFrame(GrabFolder() + "/" + row.grab + ".png");
            PostMessage(box, WM_CLOSE, 2, 0);
            answered = true;
        });
        row.open();
        // Waiting until the box is gone keeps the next row's search from finding this one.
        ASSERT_TRUE(kittest::WaitFor([&] { return answered && FindWindow(L"CommonMsgBox", nullptr) == nullptr; }));
        EXPECT_EQ(text, row.text);
        // The icon is a strip of 30-pixel cells, one per type: type 2 gives "source='0,60,30,90'",
        // and type 0 gives "source='0,0,30,30'".
        const std::string cell = "source='0," + std::to_string(row.type * 30) + ",30," + std::to_string(row.type * 30 + 30) + "'";
        EXPECT_NE(icon.find(cell), std::string::npos) << icon;
        // The box's image must be taken from the string StatusIcon gives for that type.
        EXPECT_NE(kittest::Narrow(CCommonMsgBox::StatusIcon(row.type)).find(icon), std::string::npos) << icon;
        kittest::Pump(20);
    }
}

TEST_F(FrameFixture, InstalledGameStartsOnceWithItsShortcut) {
    SignIn();
    CContainerUI* installed = AddTile(GAME_LIST_PURCHASED, true, 55);
    Purchased(55, GAME_STATUS_INSTALLED);
    CControlUI* button = installed->GetItemAt(0);
    button->SetName(L"GameItemPurchase_opt");
    games->log.clear();
    // An installed game's button sets status 7, launches the game and creates its shortcut, in
    // that order.
    Click(button);
    EXPECT_EQ(games->log.lines(),
              (std::vector<std::string>{"SetGameStatus 55 7", "LaunchGame 55", "CreateDesktopShutcut 55"}));
    games->log.clear();
    Click(button);  // status 7 now: the tile's launch button starts it, this one does nothing
    EXPECT_TRUE(games->log.lines().empty());
}

TEST_F(FrameFixture, SecondInstanceCommandLineReachesTheService) {
    SignIn();
    PurchasedGameRecord r{};
    r.info = mwtest::Game(123);
    games->AddPurchaseGame(GAME_LIST_PURCHASED, r);
    r.info = mwtest::Game(77);
    games->AddPurchaseGame(GAME_LIST_PURCHASED, r);
    // Hands the text over as WM_COPYDATA with an explicit byte count.
    auto hand = [&](const std::wstring& text, DWORD bytes) {
        COPYDATASTRUCT data{0, bytes, const_cast<wchar_t*>(text.c_str())};
        return SendMessage(frame->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    games->log.clear();
    // "-PG 123" is seven characters plus the terminator, eight in all.
    EXPECT_EQ(hand(L"-PG 123", 8 * sizeof(wchar_t)), 0);
    EXPECT_TRUE(games->log.has("LaunchPurchaseGame 2 123"));
    // Read only up to cbData: "-PG 77" of "-PG 7755" without terminator.
    games->log.clear();
    hand(L"-PG 7755", 6 * sizeof(wchar_t));
    EXPECT_TRUE(games->log.has("LaunchPurchaseGame 2 77")) << games->log.lines().size();
}

TEST_F(FrameFixture, WheelStepsTowardsTheUserAddUpToTheNextPages) {
    SignIn();
    auto bought = [&] { return h->methods.log.count("GetMyBougthGames"); };
    auto wheel = [&](int delta) {
        // The wheel delta sits in the high word of wParam as a 16-bit value, so negative steps
        // keep their sign.
        SendMessage(frame->Handle(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16, 0);
    };
    struct Row {
        const char* what;
        std::vector<int> deltas;
        int requests;
    };
    // A request needs 120 gathered downward steps: 8 × 15 and 4 × 30 reach it, while 3 × 30 = 90
    // does not. −240 still gives one request, and upward steps ask for nothing. In −60, +30, −60
    // the step up drops the first 60, and the last 60 alone falls short.
    const std::vector<Row> rows = {
        {"one notch down", {-120}, 1},
        {"a fine wheel: eight steps of 15", {-15, -15, -15, -15, -15, -15, -15, -15}, 1},
        {"a touchpad short of a notch", {-30, -30, -30}, 0},
        {"a touchpad's four steps of 30", {-30, -30, -30, -30}, 1},
        {"two notches at once", {-240}, 1},
        {"one notch up", {120}, 0},
        {"a step up drops what was gathered", {-60, 30, -60}, 0},
    };
    for (const Row& row : rows) {
        // More pages to come, nothing in flight; no steps gathered before.
        h->pageReply(E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE, E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, 500, 1, {1, 2});
        h->pageReply(E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES_PAGE, E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES, 500, 1, {3});
        // One step up drops whatever the previous row gathered.
        wheel(120);
        const int before = bought();
        const int recentBefore = h->methods.log.count("GetRecentlyPlayGames");
        for (int delta : row.deltas) wheel(delta);
        EXPECT_EQ(bought() - before, row.requests) << row.what;
        // Each request asks for both the bought and the recently played lists.
        EXPECT_EQ(h->methods.log.count("GetRecentlyPlayGames") - recentBefore, row.requests) << row.what;
    }
}

// The wheel as the platform delivers it: a Qt wheel event on the frame's
// window, over its game area, through the kit's pre-message filters and the
// paint manager, reaches the frame's paging.
TEST_F(FrameFixture, QtWheelEventOnTheFramePagesThroughTheKit) {
    SignIn();
    wnd->ShowMyGame(2);
    kittest::Pump(30);
    QWidget* window = kittest::Widget(frame->Handle());
    auto bought = [&] { return h->methods.log.count("GetMyBougthGames"); };
    auto wheel = [&](int delta) {
        // A point near the bottom middle of the window, over the game area.
        const QPointF at(window->width() / 2.0, window->height() - 100.0);
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &event);
        // The event is sent as the platform would deliver it, and it must be accepted in both
        // directions.
        return event.isAccepted();
    };
    h->pageReply(E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE, E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, 500, 1, {1, 2});
    h->pageReply(E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES_PAGE, E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES, 500, 1, {3});
    const int before = bought();
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(bought(), before) << "a notch up asks for nothing";
    EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(bought(), before + 1) << "a notch down asks for the next page";
    // While a modal box disables the frame, its wheel does nothing.
    bool tried = false;
    // The About box is modal, so this runs inside its loop while the frame is disabled.
    WhenWindow(L"AboutWnd", [&](HWND about) {
        const int during = bought();
        wheel(-120);
        tried = true;
        EXPECT_EQ(bought(), during);
        PostMessage(about, WM_CLOSE, 2, 0);
    });
    PostMessage(frame->Handle(), ID_MENU_ABOUT, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return tried && FindWindow(L"AboutWnd", nullptr) == nullptr; }));
}

TEST_F(FrameFixture, ExitWhileADialogOfTheFrameRunsClosesItFirst) {
    SignIn();
    const HWND hwnd = frame->Handle();
    // A confirmation is open when the client exits: it ends with 2 (no
    // logout), and the frame goes after its loop returned.
    WhenWindow(L"CommonMsgBox", [&](HWND) { h->mainWnd()->DestroyMainFrame(); });
    PostMessage(hwnd, ID_MENU_CHANGE_USER, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(hwnd); }));
    wnd = nullptr;
    // The box ended with 2, which is no logout.
    EXPECT_FALSE(h->network.log.has("Logout"));
    EXPECT_EQ(FindWindow(L"CommonMsgBox", nullptr), nullptr);
}

TEST_F(FrameFixture, CdKeysOpenInThePluginsOwnWindowWhenAllTextsAreThere) {
    bool opened = false;
    WhenWindow(L"CdKeyWnd", [&](HWND h) {
        opened = true;
        Grab(h, "mainframe-cdkeys");
        PostMessage(h, WM_CLOSE, 2, 0);
    });
    frame->ShowCdKeyWnd(L"", L"Game", L"/no/logo.png");  // a text missing: nothing opens
    // The dialog's loop returns before this call does, so opened is already set.
    frame->ShowCdKeyWnd(L"AAAA-BBBB-CCCC", L"Game", L"/no/logo.png");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(IsWindow(frame->Handle()));
}

TEST_F(FrameFixture, ExitWhileTheAboutWindowRunsDestroysTheFrameAfterIt) {
    const HWND hwnd = frame->Handle();
    WhenWindow(L"AboutWnd", [&](HWND about) {
        Grab(about, "about");
        h->mainWnd()->DestroyMainFrame();
        EXPECT_TRUE(IsWindow(hwnd)) << "the frame stays until the dialog's loop returned";
    });
    PostMessage(hwnd, ID_MENU_ABOUT, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(hwnd); }));
    wnd = nullptr;
    EXPECT_EQ(FindWindow(L"AboutWnd", nullptr), nullptr);
}

TEST_F(FrameFixture, HelpAndAccountPagesOpenFromSettings) {
    std::vector<std::string> opened;
    // SetLauncher returns the previous launcher, which is put back at the end.
    auto previous = Platform::PageOpener::SetLauncher([&](const std::string& a) {
        opened.push_back(a);
        return true;
    });
    struct Row {
        const char* settings;
        UINT command;
        std::vector<std::string> opened;
    };
    const std::vector<Row> rows = {
        {"FaqPageAddress=127.0.0.1:18080/faq\n", ID_MENU_HELP, {"http://127.0.0.1:18080/faq"}},
        {"FaqPageAddress=https://help.example/faq.php\n", ID_MENU_HELP, {"https://help.example/faq.php"}},
        {"FaqPageAddress=file:///etc/passwd\n", ID_MENU_HELP, {}},
        {"", ID_MENU_HELP, {}},
        {"PassportHost=passport.example\n", ID_MENU_CHANGE_PASSWORD, {"https://passport.example/"}},
        {"PassportHost=https://passport.example:8443/\n", ID_MENU_CHANGE_EMAIL, {"https://passport.example:8443/"}},
        {"PassportHost=http://passport.example\n", ID_MENU_CHANGE_PASSWORD, {}},
        {"PassportHost=passport.example/x y\n", ID_MENU_CHANGE_PASSWORD, {}},
    };
    for (const Row& row : rows) {
        // WriteSettings reloads the settings, so each row's address applies to its command.
        WriteSettings(row.settings);
        opened.clear();
        PostMessage(frame->Handle(), row.command, 0, 0);
        kittest::Pump(30);
        EXPECT_EQ(opened, row.opened) << row.settings;
    }

    // A machine where no browser opens the page: the user is told; a folder
    // that no file manager opens is told as a folder, not as a page.
    Platform::PageOpener::SetLauncher([](const std::string&) { return false; });
    std::string told;
    auto whenTold = [&](const char* grab) {
        WhenWindow(L"CommonMsgBox", [&, grab](HWND box) {
            told = kittest::Narrow(CPaintManagerUI::FromWindow(box)->FindControl(L"tipslabel")->GetText());
            Grab(box, grab);
            PostMessage(box, WM_CLOSE, 2, 0);
        });
    };
    whenTold("msgbox-page-not-opened");
    WriteSettings("FaqPageAddress=https://help.example/faq.php\n");
    PostMessage(frame->Handle(), ID_MENU_HELP, 0, 0);
    EXPECT_TRUE(kittest::WaitFor([&] { return !told.empty(); })) << "the failure did not reach the user";
    EXPECT_EQ(told, "无法打开网页,本机没有可用的浏览器.");
    told.clear();
    whenTold("msgbox-folder-not-opened");
    // OpenFolder reports the failure to its caller and shows the folder's own message.
    EXPECT_FALSE(Platform::PageOpener::OpenFolder(Util::StringEncoding::fromUtf8(std::getenv("HOME"))));
    EXPECT_TRUE(kittest::WaitFor([&] { return !told.empty(); })) << "the folder's failure did not reach the user";
    EXPECT_EQ(told, "无法打开文件夹,本机没有可用的文件管理器.");
    Platform::PageOpener::SetLauncher(previous);
    // Empty settings, so later tests start without these addresses.
    WriteSettings("");
}

}  // namespace
}  // namespace frametest
