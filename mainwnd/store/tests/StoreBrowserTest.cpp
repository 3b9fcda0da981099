// The frame's store browser against a fake browser service: creation logged out
// and in, the sign-on address with and without a return address, the tab mark
// on a game page after a load end fired from the browser's thread, logout,
// redirects by scheme, game pages and the not-bought prompt.
#include "FakeBrowser.h"
#include "RecordingFrame.h"
#include "TestSkin.h"
#include "store/CStoreBrowser.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Matches a whole line exactly, not a substring.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class StoreBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path folder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
        fs::create_directories(folder);
        std::ofstream(folder / "settings.ini") << "StoreHost=https://store.example.test\n"
                                                  "UserCenterHost=uc.example.test\n";
        // Reload runs after the write so the new values are read.
        Util::Settings::Reload();
    }
    void SetUp() override {
        // Each test starts with a browser manager and a session id; tests clear either one to
        // reach the paths where no browser may be made.
        frame.browserMgr = &mgr;
        frame.sessionId = "S3cr3tSid";
    }
    // Dereferences the newest browser from mgr, so it is usable only after a CreateChromeWnd that
    // made one.
    FakeBrowser& Browser() { return *mgr.Last(); }

    FakeBrowserMgr mgr;
    RecordingFrame frame;
};

TEST_F(StoreBrowser, CreationLoggedOutAndIn) {
    {
        CStoreBrowser store(frame);
        store.CreateChromeWnd(false);
        ASSERT_NE(store.Browser(), nullptr);
        EXPECT_EQ(Browser().Calls(),
                  (std::vector<std::string>{"RegisterClientScheme", "Create https://store.example.test/ flag=1"}));
        EXPECT_EQ(Browser().order.size(), 10u);
        EXPECT_EQ(Browser().cookies.size(), 2u);
        EXPECT_EQ(Browser().rect.left, 1);
        EXPECT_EQ(Browser().rect.top, 82);
        EXPECT_EQ(Browser().rect.right, 1099);
        EXPECT_EQ(Browser().rect.bottom, 699);
        // ResizeToParent arrives later than creation, so the call list is polled for up to 2000 ms
        // instead of checked once.
        EXPECT_TRUE(kittest::WaitFor([&] { return Has(Browser().Calls(), "ResizeToParent"); }, 2000));
        // Made once.
        store.CreateChromeWnd(false);
        EXPECT_EQ(mgr.windows.size(), 1u);
    }
    EXPECT_EQ(mgr.destroyed, 1);  // handed back with the store object

    CStoreBrowser in(frame);
    // Logged in, creation goes straight to the user-centre sign-on with the session id and a
    // cookie folder named after frame.userName.
    in.CreateChromeWnd(true);
    EXPECT_EQ(Browser().Calls().back(),
              "CreateWithCookiePath https://uc.example.test/user/login.do?ssid=S3cr3tSid folder=player1 flag=1");
}

TEST_F(StoreBrowser, NoServiceOrNoSessionMakesNoBrowser) {
    frame.browserMgr = nullptr;
    CStoreBrowser none(frame);
    none.CreateChromeWnd(false);
    EXPECT_EQ(none.Browser(), nullptr);
    none.UpdateUICtrl();
    // With no browser these calls must return quietly; OnRedirect still posts its tab request.
    none.OnRedirect(L"https://store.example.test/x");  // no browser: only the tab request
    none.OpenGameDetailPage(5);

    frame.browserMgr = &mgr;
    frame.sessionId.clear();
    CStoreBrowser noSid(frame);
    noSid.CreateChromeWnd(true);
    EXPECT_EQ(noSid.Browser(), nullptr);
    // Creation with an empty session id still takes a window from mgr and hands it back, so
    // destroyed reaches 1 while Browser() stays null.
    EXPECT_EQ(mgr.destroyed, 1);  // the window made for it went back
}

TEST_F(StoreBrowser, SignOnAfterLoginReturnsToTheLastPageEncoded) {
    CStoreBrowser store(frame);
    // Routes the frame's UpdateUICtrl back to this store, as the frame's own code does.
    frame.onUpdateUICtrl = [&] { store.UpdateUICtrl(); };
    store.CreateChromeWnd(false);
    // Before any page loaded: no "&r=".
    store.SetSessionAfterLogin();
    EXPECT_EQ(Browser().currentUrl, "https://uc.example.test/user/login.do?ssid=S3cr3tSid");

    // A game page has loaded (the load end fired from the browser's thread).
    Browser().currentUrl = "https://store.example.test/game/show/id/42?from=a&b=c d";
    // loadEnd runs on a second thread and is joined before checking, so LastUrl stays empty until
    // RunTasks runs the queued work on this thread.
    std::thread io([&] { Browser().loadEnd(); });
    io.join();
    EXPECT_EQ(store.LastUrl(), "");  // nothing done off the user-interface thread
    frame.RunTasks();
    EXPECT_EQ(store.LastUrl(), "https://store.example.test/game/show/id/42?from=a&b=c d");
    Browser().ClearCalls();
    frame.calls.clear();
    store.SetSessionAfterLogin();
    // The last address is percent-encoded into r=: ':' becomes %3A, '/' becomes %2F, '?' becomes
    // %3F, '=' becomes %3D, '&' becomes %26 and the space becomes %20, so the return address
    // cannot add parameters of its own. The cookie path is set before the load, and the frame is
    // brought forward.
    EXPECT_EQ(Browser().Calls(),
              (std::vector<std::string>{
                  "SetCookiePath player1",
                  "LoadURL https://uc.example.test/user/login.do?ssid=S3cr3tSid&r="
                  "https%3A%2F%2Fstore.example.test%2Fgame%2Fshow%2Fid%2F42%3Ffrom%3Da%26b%3Dc%20d"}));
    EXPECT_EQ(frame.calls, std::vector<std::string>{"BringToForeground"});

    // No session id: nothing loaded.
    frame.sessionId.clear();
    Browser().ClearCalls();
    store.SetSessionAfterLogin();
    EXPECT_TRUE(Browser().Calls().empty());
}

TEST_F(StoreBrowser, TheSessionIdReachesNoLogLine) {
    const fs::path logDir = fs::path(kittest::MakeTempDir("storelog"));
    // The session id set in SetUp must appear nowhere in the log files, even though logged-in
    // creation and the sign-on both use it.
    Util::Log::initialize(0x88, Util::Log::Stack, "TVRMainWnd",
                          Util::StringEncoding::fromUtf8((logDir / "store.log").string()), nullptr);
    CStoreBrowser store(frame);
    store.CreateChromeWnd(true);
    Browser().currentUrl = "https://store.example.test/game/show/id/7";
    store.UpdateUICtrl();
    store.SetSessionAfterLogin();
    // The files are read only after shutdown, and every file in the folder is joined, so a line in
    // any of them counts.
    Util::Log::shutdown();
    std::string all;
    for (const auto& e : fs::directory_iterator(logDir)) {
        std::ifstream in(e.path());
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(all.find("SetSessionAfterLogin"), std::string::npos) << all;
    EXPECT_EQ(all.find("S3cr3tSid"), std::string::npos) << all;
}

TEST_F(StoreBrowser, LoadEndShowsTheBrowserAndMarksTheStoreTabOnGamePages) {
    CStoreBrowser store(frame);
    frame.onUpdateUICtrl = [&] { store.UpdateUICtrl(); };
    store.CreateChromeWnd(false);
    // marked holds only for a game page on the store host while the store tab is not selected. The
    // browser is shown (ShowWindow 5) only when the store tab is selected, so the first case marks
    // but does not show.
    const struct {
        const char* url;
        bool storeTab;
        bool marked;
    } cases[] = {{"https://store.example.test/game/show/id/9", false, true},
                 {"https://store.example.test/game/show/id/9", true, false},
                 {"https://store.example.test/game/list/status/recommend", false, false},
                 {"https://other.example.test/game/show/id/9", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        frame.calls.clear();
        Browser().ClearCalls();
        frame.storeTab = c.storeTab;
        Browser().currentUrl = c.url;
        std::thread io([&] { Browser().loadEnd(); });
        io.join();
        frame.RunTasks();
        EXPECT_EQ(Has(frame.calls, "MarkStoreTab"), c.marked);
        EXPECT_EQ(Has(Browser().Calls(), "ShowWindow 5"), c.storeTab);
        // Every load end visits cookies, whatever the address.
        EXPECT_TRUE(Has(Browser().Calls(), "VisitCookies"));
    }
}

// A page that finished loading while the frame was hidden shows when the frame
// shows, on the store tab; a frame shown before any page ended shows nothing.
TEST_F(StoreBrowser, APageLoadedWhileTheFrameWasHiddenShowsWhenTheFrameShows) {
    const struct {
        bool loaded;
        bool storeTab;
        bool shown;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loaded ? "loaded" : "loading") + (c.storeTab ? ", store tab" : ", game tab"));
        CStoreBrowser store(frame);
        frame.onUpdateUICtrl = [&] { store.UpdateUICtrl(); };
        // A hidden frame keeps the load end from showing the browser; the case's storeTab decides
        // what OnFrameShown then does.
        frame.frameVisible = false;
        frame.storeTab = c.storeTab;
        store.CreateChromeWnd(false);
        Browser().currentUrl = "https://store.example.test/";
        if (c.loaded) {
            std::thread io([&] { Browser().loadEnd(); });
            io.join();
            frame.RunTasks();
        }
        EXPECT_FALSE(Has(Browser().Calls(), "ShowWindow 5")) << "shown while the frame is hidden";
        frame.frameVisible = true;
        // Only a page that has finished loading and a selected store tab together make
        // OnFrameShown show the browser.
        store.OnFrameShown();
        EXPECT_EQ(Has(Browser().Calls(), "ShowWindow 5"), c.shown);
        // The hook captures this iteration's store, which dies at the end of the iteration while
        // frame lives on, so the hook is cleared first.
        frame.onUpdateUICtrl = nullptr;
    }
}

TEST_F(StoreBrowser, RedirectsLoadOnlyWebAddresses) {
    CStoreBrowser store(frame);
    frame.onUpdateUICtrl = [&] { store.UpdateUICtrl(); };
    store.CreateChromeWnd(false);
    const struct {
        const wchar_t* url;
        const char* loaded;  // null: nothing loaded
        const char* opened;  // null: no system browser
    } cases[] = {
        {L"https://store.example.test/news", "https://store.example.test/news", nullptr},
        {L"http://uc.example.test/user/my.do", "http://uc.example.test/user/my.do", nullptr},
        {L"client://open-browser/https://example.test/x", nullptr, "https://example.test/x"},
        {L"client://open-browser/file:///etc/passwd", nullptr, nullptr},
        {L"javascript:alert(document.cookie)", nullptr, nullptr},
        {L"file:///etc/passwd", nullptr, nullptr},
        {L"client://logout/", nullptr, nullptr},
        {L"ftp://example.test/", nullptr, nullptr},
        {L"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Util::StringEncoding::toUtf8(c.url));
        Browser().ClearCalls();
        frame.calls.clear();
        frame.requests.clear();
        store.OnRedirect(c.url);
        const auto calls = Browser().Calls();
        if (c.loaded) {
            EXPECT_EQ(calls, std::vector<std::string>{std::string("LoadURL ") + c.loaded});
            EXPECT_EQ(frame.requests, std::vector<std::string>{"ShowStorePage"});
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(frame.requests.empty());
        }
        EXPECT_EQ(frame.calls, c.opened ? std::vector<std::string>{std::string("OpenUrl ") + c.opened}
                                        : std::vector<std::string>{});
    }
}

TEST_F(StoreBrowser, LogoutGamePagesAndNotBought) {
    CStoreBrowser store(frame);
    store.CreateChromeWnd(true);
    Browser().ClearCalls();
    // ConfirmLogout both loads the user-centre logout page and tells the frame NetworkLogout;
    // OnLoggedOut then returns to the store root.
    store.ConfirmLogout();
    EXPECT_EQ(Browser().Calls(), std::vector<std::string>{"LoadURL https://uc.example.test/user/logout.do"});
    EXPECT_EQ(frame.calls, std::vector<std::string>{"NetworkLogout"});
    Browser().ClearCalls();
    store.OnLoggedOut();
    EXPECT_EQ(Browser().Calls(), std::vector<std::string>{"LoadURL https://store.example.test/"});

    frame.calls.clear();
    Browser().ClearCalls();
    // Game id 0 is ignored by both calls: no question is asked and nothing loads.
    store.ShowNoBoughtMsg(0);
    store.OpenGameDetailPage(0);
    EXPECT_TRUE(frame.calls.empty());
    EXPECT_TRUE(Browser().Calls().empty());

    frame.questionAnswer = 2;
    // 4294967301 is 2^32 + 5, so the id has to stay 64-bit all the way into the page address.
    // Answer 2 declines and loads nothing; answer 1 loads the game page and calls ShowStore.
    store.ShowNoBoughtMsg(4294967301);
    EXPECT_EQ(frame.calls, std::vector<std::string>{"ShowQuestion 您还未购买该游戏！ 去购买"});
    EXPECT_TRUE(Browser().Calls().empty());
    frame.questionAnswer = 1;
    frame.calls.clear();
    store.ShowNoBoughtMsg(4294967301);
    EXPECT_EQ(Browser().Calls(),
              std::vector<std::string>{"LoadURL https://store.example.test/game/show/id/4294967301"});
    EXPECT_EQ(frame.calls.back(), "ShowStore");
}

}  // namespace
