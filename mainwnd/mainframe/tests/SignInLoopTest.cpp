// Quick sign-ins and sign-outs with the tiles' pictures on their way: the real
// application core, request core, network plug-in and game data service
// against the development platform, the main window's core with the real
// frame and game library, and the real resource manager. The test's thread
// plays the user-interface thread; its idle pass is the host's (network step,
// queue, kit events, the resource manager's queue step).
//
// The demo account's games bring their pictures; from the second sign-in on
// they are in the cache, so each tile built asks for a picture that is ready
// and its callback waits for the next queue step. A sign-out handled before
// that step frees the tiles: their callbacks must not run (under ASan a late
// call is a heap-use-after-free).
#include "CMainFrame.h"
#include "CMainFrameWnd.h"
#include "CMainWndCore.h"
#include "CTvrMainWnd.h"
#include "ClientRuntime.h"
#include "DevServerEnvironment.h"
#include "IPluginMagr.h"
#include "IRcMgr.h"
#include "KitFixture.h"
#include "MainWndWiring.h"
#include "StandIns.h"

#include "duilib/UIlib.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using nettest::BinPath;
using nettest::ClientRuntime;
using nettest::Wide;
using servertest::g_server;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

// Sign-ins and sign-outs in a row; every one after the first has its pictures ready.
constexpr int kCycles = 8;

class SignInLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_server, nullptr);
        kittest::UseBuiltSkin();
        char pattern[] = "/tmp/tvr-signin-loop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        cache = pattern;

        rt = std::make_unique<ClientRuntime>();
        ASSERT_NE(rt->net, nullptr);
        ASSERT_TRUE(rt->withRequestCore());
        auto* loader = rt->Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr");
        ASSERT_EQ(loader->LoadPlugin(Wide(BinPath("libTvrDataManager.so")).c_str()), 0);
        void* coreLib = ::dlopen(BinPath("libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(coreLib, nullptr);
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(coreLib, "Instance_CreateIAppCore"));
        appCore = create();
        ::dlclose(coreLib);

        // The resource manager as the main core makes and registers it.
        resources.reset(RcMgr::CRcManagerFactory::createNewRcManagerInstance(appCore));
        resources->SetCachePath(Wide(cache + "/"));
        resourcesHandle = appCore->RegisterInterface(L"call_tvrrccore", resources.get());

        parts.makeLocalConfigure = [this] { return configure; };
        parts.isNetworkAlive = [] { return true; };
        mainwnd::InstallPluginParts(parts, [this]() -> boost::shared_ptr<IMainWndCore> {
            return mainWnd ? mainWnd->MainWndCore() : boost::shared_ptr<CMainWndCore>();
        });
        mainWnd = std::make_unique<CTvrMainWnd>(parts);
        ASSERT_EQ(mainWnd->Init(appCore), 0);
        ASSERT_TRUE(mainWnd->MainWndCore()->CreateMainWnd(L""));
        frame = dynamic_cast<CMainFrame*>(mainWnd->MainWndCore()->MainFrame());
        ASSERT_NE(frame, nullptr);
        wnd = frame->Window();
        ASSERT_NE(wnd, nullptr);
        frame->Show(true, true);
    }

    void TearDown() override {
        if (mainWnd) {
            mainWnd->UninitMainWndCore();
            mainWnd->UnregisterHandler();
            mainWnd.reset();
        }
        kittest::Pump(20);
        if (resourcesHandle) appCore->UnregisterInterface(resourcesHandle);
        resources.reset();
        rt.reset();
        std::filesystem::remove_all(cache);
    }

    // One pass of the host's loop; idle: with the resource manager's queue step.
    void Pass(bool idle) {
        rt->step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (idle) resources->ProcessQueue();
    }
    bool PassUntil(const std::function<bool()>& done, bool idle) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            Pass(idle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void ShowMyGames() {
        for (const wchar_t* name : {L"mygameopt", L"purchaseopt"}) {
            DuiLib::CControlUI* c = wnd->GetPaintManager().FindControl(name);
            ASSERT_NE(c, nullptr);
            if (auto* option = static_cast<DuiLib::COptionUI*>(c->GetInterface(L"Option"))) option->Selected(true);
            DuiLib::TNotifyUI click;
            click.sType = L"click";
            click.pSender = c;
            wnd->Notify(click);
            kittest::Pump(10);
        }
    }
    int Tiles() {
        DuiLib::CContainerUI* list = wnd->GameList(GAME_LIST_PURCHASED);
        return list ? list->GetCount() : 0;
    }
    // Every built tile shows its game's picture.
    bool PicturesShown() {
        DuiLib::CContainerUI* list = wnd->GameList(GAME_LIST_PURCHASED);
        if (!list || list->GetCount() == 0) return false;
        for (int i = 0; i < list->GetCount(); ++i) {
            auto* tile = static_cast<DuiLib::CContainerUI*>(list->GetItemAt(i)->GetInterface(L"Container"));
            DuiLib::CControlUI* picture = tile ? tile->GetItemAt(1) : nullptr;
            if (!picture || std::wstring(picture->GetBkImage()).find(L"gamepic_bk") != std::wstring::npos) return false;
        }
        return true;
    }

    std::string cache;
    std::unique_ptr<ClientRuntime> rt;
    IAPP_interface::IAppCore* appCore = nullptr;
    std::unique_ptr<RcMgr::IRcMgr> resources;
    void* resourcesHandle = nullptr;
    MainWndParts parts;
    std::shared_ptr<mwtest::FixedConfigure> configure = std::make_shared<mwtest::FixedConfigure>();
    std::unique_ptr<CTvrMainWnd> mainWnd;
    CMainFrame* frame = nullptr;
    CMainFrameWnd* wnd = nullptr;
};

TEST_F(SignInLoopTest, ASignOutBeforeTheQueueStepLeavesNoPictureForAFreedTile) {
    auto core = mainWnd->MainWndCore();
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        rt->log.clear();
        ASSERT_EQ(rt->net->Login("demo", "demo123"), 0);
        ASSERT_TRUE(PassUntil([&] { return core->IsLogin(); }, true)) << ::testing::PrintToString(rt->log);
        if (cycle == 1) {
            ShowMyGames();
            // The pictures come down once and stay in the cache.
            ASSERT_TRUE(PassUntil([&] { return PicturesShown(); }, true)) << Tiles() << " tiles";
        } else {
            // The tiles are built and ask for their pictures, which are ready:
            // the calls wait for the queue step the sign-out comes before.
            ASSERT_TRUE(PassUntil([&] { return Tiles() > 0; }, false));
        }
        const int built = Tiles();
        ASSERT_EQ(rt->net->Logout(), 0);
        ASSERT_TRUE(PassUntil([&] { return !core->IsLogin() && Tiles() == 0; }, false)) << built << " tiles";
        Pass(true);  // the queue step after the sign-out: nothing for the freed tiles
    }
}

}  // namespace
