// The main frame with the REAL browser plug-in: the application core loads
// libTvrChromeWnd.so, the frame's store browser opens the development
// platform's store, and a link of the platform's command page that calls a
// "client://" host reaches the frame on its own thread. As in the client, the
// program neither links nor prepares the engine: the plug-in loads it, and
// registers the "client" scheme, with the frame's store browser.
#include "FrameFixture.h"
#include "RealBrowserPlugin.h"
#include "store/CStoreBrowser.h"

#include "DevPlatformProcess.h"

#include <QApplication>
#include <QTest>

#include <dlfcn.h>

namespace {

IBrowserMgr* g_mgr = nullptr;
devplatform::DevPlatformProcess* g_platform = nullptr;

using namespace frametest;

bool EngineLoaded() {
    void* engine = ::dlopen("libQt6WebEngineCore.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (engine) ::dlclose(engine);
    return engine != nullptr;
}

TEST(StoreBrowserEndToEnd, ACommandLinkOfTheStorePageReachesTheFrame) {
    kittest::UseBuiltSkin();
    auto h = std::make_unique<mwtest::Harness>(false);
    h->plugin.reset();
    h->core.RegisterInterface(TvrBrowser::kServiceName, static_cast<IBrowserMgr*>(g_mgr));
    MainFrame::Install(h->parts, [&h] { return h->mainWnd(); });
    h->plugin = std::make_unique<CTvrMainWnd>(h->parts);
    h->plugin->Init(&h->core);
    ASSERT_TRUE(h->mainWnd()->CreateMainWnd(L""));
    auto* frame = dynamic_cast<CMainFrame*>(h->mainWnd()->MainFrame());
    ASSERT_NE(frame, nullptr);
    CMainFrameWnd* wnd = frame->Window();
    ASSERT_NE(wnd, nullptr);
    // The page area in its loading state: the browser, and the engine with it,
    // come after the frame's first paint.
    EXPECT_FALSE(EngineLoaded());
    Grab(frame->Handle(), "mainframe-store-loading");
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->Browser() != nullptr; }, 30000));
    EXPECT_TRUE(EngineLoaded());
    IBrowserWnd* browser = wnd->Browser();

    // Logged out, the store root of the platform; its load end reaches the frame.
    const std::string root = g_platform->httpBase() + "/";
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->Store()->LastUrl() == root; }, 60000)) << wnd->Store()->LastUrl();
    Grab(frame->Handle(), "mainframe-store-loaded");

    const std::string commands = g_platform->httpBase() + "/store-test/commands";
    browser->LoadURL(commands.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->Store()->LastUrl() == commands; }, 30000)) << wnd->Store()->LastUrl();
    Grab(frame->Handle(), "mainframe-store-commands");
    // "need-login": the page's link, followed in the engine, asks the service for the login window.
    browser->ExecuteJavaScript("go('need-login')");
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->login.log.has("ShowLogin"); }, 30000));
    // The page stays where it was.
    EXPECT_EQ(browser->GetURL(), commands);

    h.reset();
    QTest::qWait(50);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    devplatform::DevPlatformProcess platform;
    g_platform = &platform;
    if (!platform.start()) {
        std::fprintf(stderr, "development platform: %s\n", platform.lastError().c_str());
        return 1;
    }
    platform.writeClientSettings();
    Util::Settings::Reload();

    QApplication app(argc, argv);
    int result = 1;
    {
        frametest::RealBrowserPlugin browser;
        if (!browser.Manager()) {
            std::fprintf(stderr, "the browser plug-in did not load\n");
            return 1;
        }
        g_mgr = browser.Manager();
        result = RUN_ALL_TESTS();
    }
    platform.stop();
    return result;
}
