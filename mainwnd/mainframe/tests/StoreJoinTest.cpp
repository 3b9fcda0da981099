// The main frame joined with its store side and the dialogs of the plug-in: a
// fake browser service behind the real frame on the main-window service (the
// core's stand-ins), the real skin archive, the offscreen platform.
#include "FakeBrowser.h"
#include "FrameFixture.h"
#include "CMenuManager.h"
#include "FrameStoreLink.h"
#include "dialogs/CheckConfigWnd.h"
#include "duilib/UIQtWidget.h"
#include "store/CStoreBrowser.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <thread>

namespace frametest {
namespace {

using namespace MainFrameMsg;

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Falls back to a "<missing name>" string, so a renamed control fails the comparison with a
// readable value instead of a null dereference.
std::string TextOf(HWND window, const wchar_t* name) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(window);
    CControlUI* c = pm ? pm->FindControl(name) : nullptr;
    return c ? kittest::Narrow(c->GetText()) : "<missing " + kittest::Narrow(name) + ">";
}

// The assertion returns only from this helper, so a caller inside a WhenWindow step keeps running
// after a missing control.
void Notify(HWND window, const wchar_t* name, const wchar_t* type) {
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(window);
    CControlUI* c = pm ? pm->FindControl(name) : nullptr;
    ASSERT_NE(c, nullptr) << kittest::Narrow(name);
    pm->SendNotify(c, type);
}

// The fake browser, counting the times it was given the keyboard focus.
class FocusCountingBrowser : public FakeBrowser {
public:
    // Only taking the focus is counted; giving it up leaves the count alone.
    void SetFocus(bool take) override {
        if (take) ++focusTaken;
    }
    int focusTaken = 0;
};

class FocusCountingBrowserMgr : public FakeBrowserMgr {
public:
    // onCreate runs before the refuse check, so the exposure hook also records for a refused
    // browser; a made one is owned by windows and stays valid as long as the manager does.
    IBrowserWnd* CreateBrowserWnd() override {
        if (onCreate) onCreate();
        if (refuse) return nullptr;
        windows.push_back(std::make_unique<FocusCountingBrowser>());
        return windows.back().get();
    }
    std::function<void()> onCreate;
};

// The frame made by the service, with the browser service registered before it.
class StoreJoin : public ::testing::Test {
protected:
    void SetUp() override {
        kittest::UseBuiltSkin();
        WriteSettings("StoreHost=https://store.example.test\nUserCenterHost=uc.example.test\n");
    }
    // The frame, its store browser made (after the frame's first paint).
    void Make(bool signedIn) {
        // With refuse set no browser will come, so the wait is skipped rather than timing out.
        ASSERT_NO_FATAL_FAILURE(MakeFrame(signedIn, L""));
        if (!mgr.refuse) ASSERT_TRUE(kittest::WaitFor([&] { return mgr.windows.size() == 1; }, 10000));
        kittest::Pump(30);
    }
    // The frame, without giving the loop a turn: its store browser is not made yet.
    void MakeFrame(bool signedIn, const wchar_t* commandLine) {
        // The harness's own plug-in is dropped so the frame can be installed first, and the
        // browser manager registered, before a new plug-in's Init.
        h = std::make_unique<mwtest::Harness>(false);
        h->plugin.reset();
        h->core.RegisterInterface(TvrBrowser::kServiceName, static_cast<IBrowserMgr*>(&mgr));
        // The frame's game library is the fixture's fake, so tests read what the frame asked of it
        // from games->log.
        h->parts.makeGameLibrary = [this] { return std::static_pointer_cast<IGameLibrary>(games); };
        MainFrame::Install(h->parts, [this] { return h->mainWnd(); });
        h->plugin = std::make_unique<CTvrMainWnd>(h->parts);
        h->plugin->Init(&h->core);
        // Signed in before the window exists, so the store browser's first address already holds
        // this sid and user folder.
        if (signedIn) {
            h->network.sid = "S3cr3tSid";
            h->signIn(L"player1");
        }
        // Creates the window only if Init or the sign-in did not already make a frame.
        if (!h->mainWnd()->MainFrame()) ASSERT_TRUE(h->mainWnd()->CreateMainWnd(commandLine));
        ASSERT_NO_FATAL_FAILURE(FindFrame(*h, frame, wnd));
        // Whether the frame was on the screen when its browser was asked for.
        mgr.onCreate = [this] {
            QWidget* widget = WidgetFromWindow(frame->Handle());
            frameExposedAtBrowser = widget && widget->windowHandle() && widget->windowHandle()->isExposed();
        };
    }
    // The pump lets the destroyed frame's posted messages run before the next test builds another.
    void TearDown() override {
        h.reset();
        kittest::Pump(20);
    }
    // Used only after a browser was made; Last is the newest one.
    FakeBrowser& Browser() { return *mgr.Last(); }
    IStoreFrame& Link() { return *wnd->StoreLink(); }

    FocusCountingBrowserMgr mgr;
    std::shared_ptr<FakeGames> games = std::make_shared<FakeGames>();
    std::unique_ptr<mwtest::Harness> h;
    CMainFrame* frame = nullptr;
    CMainFrameWnd* wnd = nullptr;
    // True when the frame's Qt window was exposed at the moment CreateBrowserWnd ran.
    bool frameExposedAtBrowser = false;
};

// MakeFrame gives the loop no turn, so an empty list here shows that creating the frame alone
// makes no browser.
TEST_F(StoreJoin, TheStoreBrowserIsMadeAfterTheFramesFirstPaint) {
    ASSERT_NO_FATAL_FAILURE(MakeFrame(false, L""));
    EXPECT_TRUE(mgr.windows.empty());  // not while the frame is made
    ASSERT_TRUE(kittest::WaitFor([&] { return mgr.windows.size() == 1; }, 10000));
    EXPECT_TRUE(frameExposedAtBrowser);
    EXPECT_TRUE(Has(Browser().Calls(), "Create https://store.example.test/ flag=1"));
    EXPECT_TRUE(kittest::WaitFor([&] { return Has(Browser().Calls(), "ResizeToParent"); }, 3000));
}

// "-autorun" keeps the frame hidden, yet the browser is still made, while the frame is not
// exposed.
TEST_F(StoreJoin, AFrameStartedHiddenGetsItsStoreBrowserWithoutBeingShown) {
    ASSERT_NO_FATAL_FAILURE(MakeFrame(false, L"-autorun"));
    ASSERT_TRUE(kittest::WaitFor([&] { return mgr.windows.size() == 1; }, 10000));
    EXPECT_FALSE(IsWindowVisible(frame->Handle()));
    EXPECT_FALSE(frameExposedAtBrowser);
}

// The extra pump gives any queued browser creation time to run; none may come once the window is
// gone.
TEST_F(StoreJoin, AFrameGoneBeforeItsFirstPaintMakesNoStoreBrowser) {
    ASSERT_NO_FATAL_FAILURE(MakeFrame(false, L""));
    HWND hwnd = frame->Handle();
    h->mainWnd()->DestroyMainFrame();
    wnd = nullptr;
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(hwnd); }));
    kittest::Pump(100);
    EXPECT_TRUE(mgr.windows.empty());
}

// What happens between the frame's creation and its store browser's decides
// where the browser starts: the state at that time, the last page asked for.
TEST_F(StoreJoin, TheStoreBrowserStartsFromWhatHappenedBeforeItWasMade) {
    // creation is the exact first call expected on the browser, built from the state reached
    // before it was made.
    struct Case {
        const char* name;
        bool signIn;       // sign in after the frame was made
        int64_t gamePage;  // game page asked for (0: none)
        const char* creation;
    };
    const Case cases[] = {
        {"nothing", false, 0, "Create https://store.example.test/ flag=1"},
        {"game page", false, 42, "Create https://store.example.test/game/show/id/42 flag=1"},
        {"signed in", true, 0,
         "CreateWithCookiePath https://uc.example.test/user/login.do?ssid=sess-9 folder=alice flag=1"},
        {"signed in, game page", true, 42,
         "CreateWithCookiePath https://uc.example.test/user/login.do?ssid=sess-9&r=https%3A%2F%2Fstore.example.test"
         "%2Fgame%2Fshow%2Fid%2F42 folder=alice flag=1"},
    };
    // Each case builds its own harness; clearing windows makes the size-1 wait count only this
    // case's browser.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgr.windows.clear();
        ASSERT_NO_FATAL_FAILURE(MakeFrame(false, L""));
        if (c.gamePage) wnd->Store()->OpenGameDetailPage(c.gamePage);
        if (c.signIn) {
            h->network.sid = "sess-9";
            h->signIn();
        }
        ASSERT_TRUE(kittest::WaitFor([&] { return mgr.windows.size() == 1; }, 10000));
        const std::vector<std::string> calls = Browser().Calls();
        EXPECT_TRUE(Has(calls, c.creation)) << ::testing::PrintToString(calls);
        // No LoadURL at all: a later load would mean the state was applied after creation instead
        // of at it.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) { return call.rfind("LoadURL", 0) == 0; }),
                  0)
            << ::testing::PrintToString(calls);
        h.reset();
        kittest::Pump(20);
    }
}

TEST_F(StoreJoin, LoggedOutTheStoreBrowserOpensTheStoreRootInTheFrame) {
    Make(false);
    ASSERT_EQ(mgr.windows.size(), 1u);
    EXPECT_EQ(wnd->Browser(), &Browser());
    const std::vector<std::string> calls = Browser().Calls();
    EXPECT_TRUE(Has(calls, "Create https://store.example.test/ flag=1")) << ::testing::PrintToString(calls);
    EXPECT_EQ(Browser().order.size(), 10u);  // every command host
    EXPECT_TRUE(kittest::WaitFor([&] { return Has(Browser().Calls(), "ResizeToParent"); }, 3000));
    Grab(frame->Handle(), "mainframe-store-browser");

    // The frame follows its size and shows the browser on the store tab only.
    Browser().ClearCalls();
    // Sent synchronously, so the resize is already recorded when SendMessage returns.
    SendMessage(frame->Handle(), WM_SIZE, 0, MAKELPARAM(1200, 760));
    EXPECT_TRUE(Has(Browser().Calls(), "ResizeToParent"));
    // Signing in loads the sign-on page in the user's cookie folder.
    Browser().ClearCalls();
    // Only the first two calls are compared, since the sign-in may go on to make more.
    h->network.sid = "sess-77";
    h->signIn();
    kittest::Pump(20);
    const std::vector<std::string> signOn = Browser().Calls();
    ASSERT_GE(signOn.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(signOn.begin(), signOn.begin() + 2),
              (std::vector<std::string>{"SetCookiePath alice", "LoadURL https://uc.example.test/user/login.do?ssid=sess-77"}));
    Browser().ClearCalls();
    // Win32 show codes: 0 hides the browser on the games tab, 5 shows it again on the store tab.
    wnd->ShowMyGame(2);
    wnd->ShowStore();
    EXPECT_EQ(Browser().Calls(), (std::vector<std::string>{"ShowWindow 0", "ShowWindow 5"}));

    // The frame's window goes: the browser is closed and handed back.
    HWND hwnd = frame->Handle();
    // Destroying the frame closes the browser and hands it back to the manager, which counts one
    // destroyed window.
    h->mainWnd()->DestroyMainFrame();
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(hwnd); }));
    wnd = nullptr;
    EXPECT_TRUE(Has(mgr.windows[0]->Calls(), "Close"));
    EXPECT_EQ(mgr.destroyed, 1);
}

TEST_F(StoreJoin, LoggedInTheStoreBrowserSignsOnInTheUsersCookieFolder) {
    Make(true);
    ASSERT_EQ(mgr.windows.size(), 1u);
    EXPECT_TRUE(Has(Browser().Calls(),
                    "CreateWithCookiePath https://uc.example.test/user/login.do?ssid=S3cr3tSid folder=player1 flag=1"))
        << ::testing::PrintToString(Browser().Calls());

    // The service's calls reach the store side through the frame.
    Browser().ClearCalls();
    // Only the http(s) address reaches the browser; the "javascript:" one is dropped without a
    // call.
    frame->OnRedirect(L"https://store.example.test/cart");
    frame->OnRedirect(L"javascript:alert(1)");
    EXPECT_EQ(Browser().Calls(), std::vector<std::string>{"LoadURL https://store.example.test/cart"});
    // The page's load end, from the browser's thread, records the page on the
    // frame's thread; the sign-on returns to it.
    std::thread([&] { Browser().loadEnd(); }).join();
    EXPECT_TRUE(kittest::WaitFor([&] { return Has(Browser().Calls(), "VisitCookies"); }, 3000));
    Browser().ClearCalls();
    // The sign-on goes back to the last recorded page, the cart, passed encoded as r.
    frame->SetSessionAfterLogin();
    EXPECT_EQ(Browser().Calls(),
              (std::vector<std::string>{"SetCookiePath player1",
                                        "LoadURL https://uc.example.test/user/login.do?ssid=S3cr3tSid&r="
                                        "https%3A%2F%2Fstore.example.test%2Fcart"}));

    // Logging out: the store's start page and the logged-out user area.
    Browser().ClearCalls();
    // Logging out loads the store root first and selects the store tab.
    frame->SetLoginState(false);
    EXPECT_EQ(Browser().Calls().front(), "LoadURL https://store.example.test/");
    EXPECT_TRUE(wnd->IsStoreTabSelected());
}

TEST_F(StoreJoin, CommandsFromTheBrowsersThreadReachTheFrameOnItsThread) {
    Make(true);
    // Leaving the store tab makes the "redirect-channel" case observable through
    // IsStoreTabSelected.
    wnd->ShowMyGame(2);
    ASSERT_FALSE(wnd->IsStoreTabSelected());
    bool answered = false;
    const struct {
        const char* what;
        const char* host;
        const char* address;
        std::function<bool()> reached;
    } cases[] = {
        // "logout" asks the frame's "change user" confirmation (answered no here).
        {"logout", "logout", "client://logout/", [&] { return answered; }},
        {"store channel", "redirect-channel", "client://redirect-channel/store",
         [this] { return wnd->IsStoreTabSelected(); }},
        {"new avatar", "change-avatar", "client://change-avatar/",
         [this] { return h->methods.log.has("GetUserInfomation"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto it = Browser().hosts.find(c.host);
        if (it == Browser().hosts.end()) {
            ADD_FAILURE() << "no host " << c.host << " among " << ::testing::PrintToString(Browser().order);
            continue;
        }
        // The confirmation is modal on the frame's thread; the step closes it and marks that it
        // was asked.
        if (std::string(c.host) == "logout")
            WhenWindow(L"CommonMsgBox", [&](HWND box) {
                answered = true;
                PostMessage(box, WM_CLOSE, 2, 0);
            });
        // Joined before any pumping, so a host callback that waited for the frame's thread would
        // hang here; each must post and return.
        std::thread browserThread([cb = it->second, address = c.address] { cb(address); });
        browserThread.join();
        EXPECT_TRUE(kittest::WaitFor(c.reached, 5000));
        if (std::string(c.host) == "logout") EXPECT_FALSE(h->network.log.has("Logout"));  // declined
        kittest::Pump(30);
    }
}

TEST_F(StoreJoin, WheelGivesTheStoreBrowserTheFocus) {
    Make(true);
    auto& browser = static_cast<FocusCountingBrowser&>(Browser());
    // Negative, small and positive deltas each give the focus exactly once, so the handler does
    // not filter on size or direction.
    for (int delta : {-120, -15, 120}) {
        const int before = browser.focusTaken;
        SendMessage(frame->Handle(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16, 0);
        EXPECT_EQ(browser.focusTaken, before + 1) << delta;
    }
}

// The user menu's and browser menu's pages are built as every other page of
// the frame: the scheme added to a host setting without one, no doubled '/'.
TEST_F(StoreJoin, MenuPagesAddTheSchemeToTheHostSettings) {
    WriteSettings("StoreHost=store.example.test/\nUserCenterHost=uc.example.test\n");
    Make(true);
    CControlUI* name = wnd->GetPaintManager().FindControl(L"loginname");
    CControlUI* browserMenu = wnd->GetPaintManager().FindControl(L"browsermenu");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(browserMenu, nullptr);
    struct Row {
        int menu;
        const wchar_t* item;
        const char* page;
    };
    const Row rows[] = {
        {CMenuManager::kUserMenu, L"我的主页", "https://uc.example.test/user/my.do"},
        {CMenuManager::kUserMenu, L"我的订单", "https://uc.example.test/user/order/list.do"},
        {CMenuManager::kUserMenu, L"我的CD-KEY", "https://uc.example.test/user/game/cd_key_list.do"},
        {CMenuManager::kUserMenu, L"我的交易日志", "https://uc.example.test/user/order/log_list.do"},
        {CMenuManager::kUserMenu, L"我的优惠券", "https://uc.example.test/user/order/coupon.do"},
        {CMenuManager::kBrowserMenu, L"首页", "https://store.example.test/"},
        {CMenuManager::kBrowserMenu, L"推荐", "https://store.example.test/game/list/status/recommend"},
        {CMenuManager::kBrowserMenu, L"排行", "https://store.example.test/game/list/sort/view"},
        {CMenuManager::kBrowserMenu, L"厂商", "https://store.example.test/provider"},
        {CMenuManager::kBrowserMenu, L"购物车", "https://store.example.test/cart/show"},
    };
    for (const Row& row : rows) {
        // Cleared per row, so a menu item that loads nothing fails on the empty address.
        Browser().currentUrl.clear();
        EXPECT_TRUE(wnd->Menus().DealNotify(row.menu == CMenuManager::kUserMenu ? name : browserMenu, row.menu, row.item));
        EXPECT_EQ(Browser().currentUrl, row.page) << kittest::Narrow(row.item);
    }
    kittest::Pump(20);
}

TEST_F(StoreJoin, StoreTasksPostedAfterTheFrameWentAreDroppedUnrun) {
    Make(false);
    IStoreFrame& link = Link();
    std::atomic<int> ran{0};
    // The first task runs on the next pump, proving the link posts rather than runs inline.
    link.PostUiTask([&] { ++ran; });
    kittest::Pump(30);
    EXPECT_EQ(ran.load(), 1);
    HWND hwnd = frame->Handle();
    // Queued just before the frame is destroyed; it must be dropped, not run against a gone frame.
    link.PostUiTask([&] { ++ran; });  // queued while the frame goes
    h->mainWnd()->DestroyMainFrame();
    ASSERT_TRUE(kittest::WaitFor([&] { return !IsWindow(hwnd); }));
    wnd = nullptr;
    kittest::Pump(30);
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(StoreJoin, CheckWindowOpensOnTheFrameMessageAndTakesTheReplies) {
    Make(true);
    HWND hwnd = frame->Handle();
    std::string cpu, failed;
    // Runs inside the check window's loop: the replies are given while it is open and their texts
    // read back at once.
    WhenWindow(L"CheckConfigWnd", [&](HWND check) {
        cpu = TextOf(check, L"localcpuparam");
        PCRequirementRecord rec{}, std{};
        std::swprintf(rec.cpu, 128, L"Rec CPU");
        std::swprintf(std.cpu, 128, L"Std CPU");
        // The second argument fills "stdcpuparam" and the first "reccpuparam", hence the expected
        // "Std CPU|Rec CPU".
        frame->ShowGameRequirements(rec, std);
        failed = TextOf(check, L"stdcpuparam") + "|" + TextOf(check, L"reccpuparam");
        Grab(check, "mainframe-checkconfig");
        PostMessage(check, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    PostMessage(hwnd, WM_MAINFRAME_CHECK_CONFIG, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return !cpu.empty(); }, 10000));
    EXPECT_EQ(cpu, "Test CPU 3000");  // the core's collector
    EXPECT_EQ(failed, "Std CPU|Rec CPU");
    ASSERT_TRUE(kittest::WaitFor([&] { return FindWindow(L"CheckConfigWnd", nullptr) == nullptr ||
                                              !IsWindowVisible(FindWindow(L"CheckConfigWnd", nullptr)); }));
    // Without an open window the replies do nothing.
    frame->OnGameConfigFailed();
}

// A second check from a store page while the check window runs: that window
// closes and the new one opens after its loop returned; the exit then closes
// only the window that runs.
TEST_F(StoreJoin, SecondCheckWhileTheCheckWindowRunsReplacesItSafely) {
    Make(true);
    HWND hwnd = frame->Handle();
    auto detect = Browser().hosts.find("pc-detect");
    ASSERT_NE(detect, Browser().hosts.end());
    // The links come on the browser's thread; the second one while the first
    // window's loop runs. The steps run inside the windows' loops.
    const auto cb = detect->second;
    std::thread secondLink;
    HWND first = nullptr, second = nullptr;
    bool firstGoneFirst = false;
    // WhenWindow fires on the first matching window, which may still be the closing first one; the
    // step re-registers itself until a new visible one shows.
    std::function<void(HWND)> onSecond = [&](HWND check) {
        if (check == first || !IsWindowVisible(check)) {
            WhenWindow(L"CheckConfigWnd", onSecond);
            return;
        }
        second = check;
        firstGoneFirst = !IsWindow(first);
        Grab(second, "mainframe-checkconfig-again");
        // The exit closes the window that runs; the frame goes after its loop.
        h->mainWnd()->DestroyMainFrame();
    };
    WhenWindow(L"CheckConfigWnd", [&](HWND check) {
        first = check;
        // Started from within the first window's loop and not joined there, so that loop keeps
        // running while the second request arrives.
        secondLink = std::thread([cb] { cb("client://pc-detect/78"); });
        WhenWindow(L"CheckConfigWnd", onSecond);
    });
    // This join returns because the host callback only posts the request.
    std::thread([cb] { cb("client://pc-detect/77"); }).join();
    const bool gone = kittest::WaitFor([&] { return !IsWindow(hwnd); }, 20000);
    // Joined only after the wait, since the thread's callback finished long before the frame went.
    if (secondLink.joinable()) secondLink.join();
    ASSERT_TRUE(gone);
    wnd = nullptr;
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(firstGoneFirst) << "the first window closed before the second opened";
    // Neither check window outlives the exit.
    EXPECT_EQ(FindWindow(L"CheckConfigWnd", nullptr), nullptr);
}

TEST_F(StoreJoin, AddLocalGameOpensOnTheFrameMessageWithTheInjectedChooser) {
    Make(true);
    const std::string folder = kittest::MakeTempDir("frame-localgame");
    const std::string exe = (std::filesystem::path(folder) / "runme").lexically_normal().string();
    std::ofstream(exe) << "#!/bin/sh\n";
    LocalGameSeams seams;
    int chooserCalls = 0;
    // The seam stands in for the file dialog and returns the script made above; the dialog derives
    // the game name "runme" from its file name.
    seams.chooseExecutable = [&](HWND) {
        ++chooserCalls;
        return Util::StringEncoding::fromUtf8(exe);
    };
    seams.extractPicture = [](const std::wstring&) { return std::wstring(); };
    // A fixed clock keeps the added record's time the same on every run.
    seams.now = [] { return int64_t{1800000000}; };
    wnd->SetLocalGameSeams(seams);
    std::string name;
    WhenWindow(L"AddLocalGame", [&](HWND dialog) {
        Notify(dialog, L"btnchoosepath", L"click");
        name = TextOf(dialog, L"editgamename");
        Grab(dialog, "mainframe-addlocalgame");
        Notify(dialog, L"btnadd", L"click");
    });
    PostMessage(frame->Handle(), WM_MAINFRAME_ADD_LOCAL_GAME, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return games->log.has("AddLocalGame"); }, 10000))
        << ::testing::PrintToString(games->log.lines());
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(name, "runme");
}

TEST_F(StoreJoin, LocalPropertiesOpenTheEditDialogOnTheTilesRecord) {
    Make(true);
    // The record is keyed by its exe path, the same key the tile carries, so the dialog fills from
    // it.
    LocalGameRecord& record = games->local["/old/place/game.sh"];
    std::snprintf(record.exepath, sizeof record.exepath, "/old/place/game.sh");
    std::snprintf(record.name, sizeof record.name, "旧名字");
    std::snprintf(record.command, sizeof record.command, "-old");
    record.status = GAME_STATUS_ACTIVE;
    CContainerUI* container = wnd->AddGameTile(GAME_LIST_LOCAL);
    ASSERT_NE(container, nullptr);
    games->byContainer[container] = std::make_unique<FakeTile>(games->log, false, 0, "/old/place/game.sh");
    std::string path, name;
    bool closed = false;
    WhenWindow(L"ModifyMyGame", [&](HWND dialog) {
        path = TextOf(dialog, L"editgamepath");
        name = TextOf(dialog, L"editgamename");
        Grab(dialog, "mainframe-modifylocalgame");
        PostMessage(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        closed = true;
    });
    MainFrameMsg::TileCommand what;
    what.container = container;
    what.gameKey = "/old/place/game.sh";
    // The command carries the tile's container and key, the way a tile's menu posts it.
    MainFrameMsg::PostTileCommand(frame->Handle(), ID_MENU_LOCAL_PROPERTIES, what);
    ASSERT_TRUE(kittest::WaitFor([&] { return closed; }, 10000));
    EXPECT_EQ(path, "/old/place/game.sh");
    EXPECT_EQ(name, "旧名字");
    ASSERT_TRUE(kittest::WaitFor([&] { return FindWindow(L"ModifyMyGame", nullptr) == nullptr; }, 5000));
    // Closing with Esc saves no change to the record.
    EXPECT_FALSE(games->log.has("ModifyLocalGame"));  // Esc saves nothing
}

TEST_F(StoreJoin, CheckUpdateCommandGoesThroughTheHandOver) {
    Make(true);
    // Offline: the notice, and no check.
    h->online = false;
    bool noticed = false;
    WhenWindow(L"CommonMsgBox", [&](HWND box) {
        noticed = true;
        PostMessage(box, WM_CLOSE, 2, 0);
    });
    PostMessage(frame->Handle(), ID_MENU_CHECK_UPDATE, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return noticed; }, 10000));
    kittest::Pump(30);
    EXPECT_FALSE(h->methods.log.has("CheckUpdate"));

    // Online: the window while the service checks; the service's replies reach it.
    h->online = true;
    std::string views;
    bool done = false;
    WhenWindow(L"UpdateFrameWnd", [&](HWND update) {
        // The service was asked before the window's loop began, so its replies may arrive while
        // the window runs.
        EXPECT_TRUE(h->methods.log.has("CheckUpdate"));
        CPaintManagerUI* pm = CPaintManagerUI::FromWindow(update);
        auto visible = [pm](const wchar_t* n) {
            CControlUI* c = pm->FindControl(n);
            return c && c->IsVisible();
        };
        // The failure reply shows the error row; the later NoUpdate reply switches to the "no
        // update" view in the same window.
        frame->OnCheckVersionFailed();
        views += visible(L"horcheckerror") ? "error " : "no-error ";
        UpdateInfoRecord reply{};
        std::swprintf(reply.update_type, 256, L"NoUpdate");
        std::swprintf(reply.version, 256, L"1.0.0.2");
        frame->OnUpdateInfo(reply);
        views += visible(L"checkupdatetwo") ? "no-update" : "other";
        Grab(update, "mainframe-update-no-update");
        PostMessage(update, WM_KEYDOWN, VK_ESCAPE, 0);
        done = true;
    });
    PostMessage(frame->Handle(), ID_MENU_CHECK_UPDATE, 0, 0);
    ASSERT_TRUE(kittest::WaitFor([&] { return done; }, 10000));
    EXPECT_EQ(views, "error no-update");
    kittest::Pump(50);
    // Closing with Esc starts no updater and does not end the program.
    EXPECT_TRUE(IsWindow(frame->Handle()));  // Esc: no updater, no exit
}

}  // namespace
}  // namespace frametest
