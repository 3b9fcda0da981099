// The store page stays in the frame after each popup menu, box and dialog the
// frame opens over it: the real frame with the real browser plug-in showing the
// development platform's store page, on a display of the test's own with a
// window manager (Xvfb and openbox). Before the first popup and after each one
// closed, the X windows inside the frame's window (xwininfo -tree) and the
// page's pixels on the screen are the same: no window of the frame's comes to
// lie over the page's own. Pictures go to $TVR_GRAB_DIR.
#include "CMenuManager.h"
#include "FrameFixture.h"
#include "LoginWndCore.h"
#include "RealBrowserPlugin.h"
#include "SettingWndCore.h"
#include "WmDisplay.h"
#include "store/CStoreBrowser.h"

#include "DevPlatformProcess.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>

namespace frametest {
namespace {


kittest::WmDisplay* g_wm = nullptr;
IBrowserMgr* g_mgr = nullptr;
devplatform::DevPlatformProcess* g_platform = nullptr;

// The X window of a shown kit window, read from its platform window (the
// widget's own winId() would mark it native, the very thing under test).
uint32_t Xid(HWND h) {
    QWindow* window = kittest::Widget(h)->windowHandle();
    return window ? static_cast<uint32_t>(window->winId()) : 0;
}

// The windows inside an X window with their names and geometry, as xwininfo
// lists them below its header.
std::string WindowTree(uint32_t window) {
    const std::string all = g_wm->Run("xwininfo -tree -id " + std::to_string(window));
    const size_t parentLine = all.find("Parent window id");
    const size_t from = parentLine == std::string::npos ? std::string::npos : all.find('\n', parentLine);
    return from == std::string::npos ? all : all.substr(from + 1);
}

// The page as the screen shows it: the part of the frame's window the
// browser's slot covers.
QImage PagePixels(uint32_t frame, const QRect& slot) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(frame, slot.x(), slot.y(), slot.width(), slot.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A drawn page: little pure black, and more than a handful of colours.
bool Drawn(const QImage& page) {
    if (page.isNull()) return false;
    size_t black = 0, all = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2) {
            const QRgb p = page.pixel(x, y) & 0xffffff;
            ++all;
            if (p == 0) ++black;
            if (colours.size() < 8) colours.insert(p);
        }
    return black * 5 < all && colours.size() >= 4;
}

// The most common colour of a picture and its share, for a failure message
// (a covered page is one plain colour).
std::string Summary(const QImage& page) {
    std::map<QRgb, size_t> count;
    for (int y = 0; y < page.height(); y += 4)
        for (int x = 0; x < page.width(); x += 4) ++count[page.pixel(x, y) & 0xffffff];
    size_t all = 0;
    std::pair<QRgb, size_t> top{0, 0};
    for (const auto& [colour, n] : count) {
        all += n;
        if (n > top.second) top = {colour, n};
    }
    char text[96];
    std::snprintf(text, sizeof text, "%zu colours, #%06x on %zu %%", count.size(), top.first,
                  all ? top.second * 100 / all : 0);
    return text;
}

class StorePageUnderPopups : public ::testing::Test {
protected:
    void SetUp() override {
        kittest::UseBuiltSkin();
        h = std::make_unique<mwtest::Harness>(false);
        h->plugin.reset();
        h->core.RegisterInterface(TvrBrowser::kServiceName, static_cast<IBrowserMgr*>(g_mgr));
        // The settings plug-in's own window in place of the stand-in service.
        h->core.UnregisterInterface(static_cast<ISettingWnd*>(&h->settings));
        settings = std::make_unique<CSettingWndCore>(&h->core);
        h->core.RegisterInterface(TvrSettingWnd::kServiceName, static_cast<ISettingWnd*>(settings.get()));
        login = std::make_unique<CLoginWndCore>(&h->core);
        h->parts.makeGameLibrary = [this] { return std::static_pointer_cast<IGameLibrary>(games); };
        MainFrame::Install(h->parts, [this] { return h->mainWnd(); });
        h->plugin = std::make_unique<CTvrMainWnd>(h->parts);
        h->plugin->Init(&h->core);
        ASSERT_TRUE(h->mainWnd()->CreateMainWnd(L""));
        frame = dynamic_cast<CMainFrame*>(h->mainWnd()->MainFrame());
        ASSERT_NE(frame, nullptr);
        wnd = frame->Window();
        ASSERT_NE(wnd, nullptr);
        // A purchased game with its tile, for the tile's menu.
        PurchasedGameRecord& game = games->purchased[42];
        game.info.gameID = 42;
        std::swprintf(game.info.gameName, 256, L"Game 42");
        game.status = GAME_STATUS_DOWNLOADED;
        tile = wnd->AddGameTile(GAME_LIST_PURCHASED);
        ASSERT_NE(tile, nullptr);
        games->byContainer[tile] = std::make_unique<FakeTile>(games->log, true, 42, "");
        games->sizes[GAME_LIST_PURCHASED] = 1;
    }
    void TearDown() override {
        h.reset();
        login.reset();
        settings.reset();
        kittest::Pump(50);
    }

    // The store page loaded and drawn in the frame on the screen, the same in
    // two grabs in a row; its slot's place in the frame.
    void WaitForThePage(QRect& slot, QImage& page) {
        const std::string root = g_platform->httpBase() + "/";
        ASSERT_TRUE(kittest::WaitFor([&] { return wnd->Store() && wnd->Store()->LastUrl() == root; }, 120000))
            << "the store page never loaded";
        QWidget* slotWidget = nullptr;
        ASSERT_TRUE(kittest::WaitFor(
            [&] {
                slotWidget = kittest::Widget(frame->Handle())->findChild<QWidget*>("TvrBrowserSlot");
                return slotWidget && slotWidget->isVisible() && slotWidget->width() > 100;
            },
            30000));
        slot = slotWidget->geometry();
        const uint32_t id = Xid(frame->Handle());
        QImage last;
        const bool steady = kittest::WaitFor(
            [&] {
                page = PagePixels(id, slot);
                const bool same = Drawn(page) && page == last;
                last = page;
                return same;
            },
            60000);
        ASSERT_TRUE(steady) << "the page was never drawn steadily: " << Summary(page);
    }

    CControlUI* Find(const wchar_t* name) { return wnd->GetPaintManager().FindControl(name); }

    TNotifyUI ClickOn(CControlUI* c) {
        TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = c;
        return msg;
    }

    std::unique_ptr<mwtest::Harness> h;
    std::unique_ptr<CSettingWndCore> settings;
    std::unique_ptr<CLoginWndCore> login;
    std::shared_ptr<FakeGames> games = std::make_shared<FakeGames>();
    CMainFrame* frame = nullptr;
    CMainFrameWnd* wnd = nullptr;
    CContainerUI* tile = nullptr;
};

TEST_F(StorePageUnderPopups, ThePageAndTheWindowsInsideTheFrameStayAfterEachMenuAndBox) {
    QRect slot;
    QImage before;
    ASSERT_NO_FATAL_FAILURE(WaitForThePage(slot, before));
    // Signed in, as on a run that signs in by itself: the account's boxes
    // open. The sign-on page (this session is the harness's, not the
    // platform's) leads nowhere: the store page again.
    const std::string root = g_platform->httpBase() + "/";
    h->signIn(L"player1");
    ASSERT_TRUE(kittest::WaitFor([&] { return wnd->Store()->LastUrl() != root; }, 60000)) << "no sign-on page";
    wnd->Browser()->LoadURL(root.c_str());
    ASSERT_NO_FATAL_FAILURE(WaitForThePage(slot, before));
    const HWND hwnd = frame->Handle();
    const uint32_t frameId = Xid(hwnd);
    const std::string treeBefore = WindowTree(frameId);
    auto grabFrame = [frameId](const std::string& name) {
        QGuiApplication::primaryScreen()->grabWindow(frameId).save(QString::fromStdString(GrabFolder() + "/" + name));
    };
    grabFrame("store-under-popups-frame-before.png");
    before.save(QString::fromStdString(GrabFolder() + "/store-under-popups-before.png"));

    struct Row {
        const char* what;
        const wchar_t* cls;
        std::function<void()> open;  // returns once the window was closed, or queues its opening
        std::function<void(HWND)> close;
    };
    auto escape = [](HWND menu) { PostMessage(menu, WM_KEYDOWN, VK_ESCAPE, 0); };
    std::vector<Row> rows = {
        // The user's click on the frame's ≡, then Escape.
        {"main menu", L"MenuWnd",
         [this] {
             const RECT rc = Find(L"optbtn")->GetPos();
             RECT frameRc{};
             GetWindowRect(frame->Handle(), &frameRc);
             EXPECT_TRUE(g_wm->Click(frameRc.left + (rc.left + rc.right) / 2, frameRc.top + (rc.top + rc.bottom) / 2));
         },
         escape},
        {"a tile's menu", L"MenuWnd",
         [this] { wnd->Menus().ShowMenu(CMenuManager::kPurchaseGameMenu, ClickOn(tile->GetItemAt(0))); }, escape},
        {"the browser menu", L"MenuWnd",
         [this] { wnd->Menus().ShowMenu(CMenuManager::kBrowserMenu, ClickOn(Find(L"browsermenu"))); }, escape},
        {"login", L"LoginFrameWnd", [this] { login->ShowLogin(frame->Handle()); }, nullptr},
    };
    for (FrameBox& box : FrameBoxes(frame)) rows.push_back({box.what, box.cls, std::move(box.open), nullptr});
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool closed = false;
        WhenWindow(row.cls, [&](HWND popup) {
            // Shown on the screen before it goes.
            EXPECT_TRUE(kittest::WaitFor([&] {
                return IsWindowVisible(popup) && kittest::StackIndex(g_wm->Stacking(), Xid(popup)) >= 0;
            })) << "never on the screen";
            if (row.close) row.close(popup);
            else PostMessage(popup, WM_CLOSE, 2, 0);
            closed = true;
        });
        row.open();
        ASSERT_TRUE(kittest::WaitFor([&] { return closed; }, 20000)) << "never opened";
        ASSERT_TRUE(kittest::WaitFor([&] { return FindWindow(row.cls, nullptr) == nullptr; })) << "never closed";

        QImage after;
        std::string tree;
        const bool same = kittest::WaitFor(
            [&] {
                tree = WindowTree(frameId);
                after = PagePixels(frameId, slot);
                return tree == treeBefore && after == before;
            },
            10000);
        after.save(QString::fromStdString(GrabFolder() + "/store-under-popups-after-" + std::to_string(n++) + ".png"));
        EXPECT_EQ(tree, treeBefore) << "the windows inside the frame changed";
        EXPECT_TRUE(after == before) << "the page is no longer shown: " << Summary(after) << "; before "
                                     << Summary(before);
        if (!same) break;  // what comes next would only repeat it
    }
    grabFrame("store-under-popups-frame-after.png");
    EXPECT_TRUE(IsWindow(hwnd));
}

}  // namespace
}  // namespace frametest

// The display and its window manager, the development platform and the
// browser plug-in come first; the application runs on the display (xcb).
int main(int argc, char** argv) {
    kittest::WmDisplay wm;
    if (!wm.StartForApplication()) return 1;
    frametest::g_wm = &wm;
    // The page is drawn by Qt Quick's software renderer: this display's
    // OpenGL driver, loaded into the test's own process, keeps two blocks to
    // the end that the leak check would count. The windows under test are the
    // same either way.
    setenv("QT_QUICK_BACKEND", "software", 1);

    devplatform::DevPlatformProcess platform;
    frametest::g_platform = &platform;
    if (!platform.start()) {
        std::cerr << "development platform: " << platform.lastError() << "\n";
        return 1;
    }
    platform.writeClientSettings();
    Util::Settings::Reload();

    int result = 1;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        frametest::RealBrowserPlugin browser;
        if (!browser.Manager()) {
            std::cerr << "the browser plug-in did not load\n";
            return 1;
        }
        frametest::g_mgr = browser.Manager();
        result = RUN_ALL_TESTS();
    }
    platform.stop();
    wm.Stop();
    return result;
}
