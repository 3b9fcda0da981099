// The configuration check end to end: the real application core, request core
// and network plug-in, this plug-in's service, and the check window opened the
// way the main frame opens it on WM_MAINFRAME_CHECK_CONFIG, against the
// development platform's score-table and requirement routes: a reply, a failed
// requirement request (a fault armed on its route) and a table request that
// fails, after which no reply comes and the window keeps waiting.
#include "CMainWndCore.h"
#include "CTvrMainWnd.h"
#include "ClientRuntime.h"
#include "DevServerEnvironment.h"
#include "IPluginMagr.h"
#include "StandIns.h"
#include "TestSkin.h"
#include "configure/LocalConfigure.h"
#include "dialogs/CheckConfigWnd.h"
#include "mainwnd/MainFrameMessages.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using nettest::BinPath;
using nettest::ClientRuntime;
using nettest::Wide;
using servertest::g_server;
using namespace mwtest;
using namespace DuiLib;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

// A machine against the demo tables: its processor meets the recommendation,
// its graphics card is not in the list (read, so not comparable), its memory and disk
// meet the standard, its DirectX the recommendation, and its Linux cannot be compared
// with the game's Windows lists.
class MachineRecord : public ILocalConfigure {
public:
    LocalPCInfo GetPCInfo() override
    {
        return {L"Core i5-8400", L"Mesa llvmpipe", uint64_t{4} << 30, L"DirectX 12", L"Debian GNU/Linux 12 (bookworm)",
                uint64_t{16} << 30};
    }
    uint64_t GetDiskDrive() override { return uint64_t{16} << 30; }
};

// The main frame's part of the check, as the frame does it: the window on its
// message, the records and the failure handed to the open window.
class CheckFrame : public RecordingFrame {
public:
    CheckFrame(CallLog& log, std::function<CMainWndCore*()> core) : RecordingFrame(log), m_core(std::move(core)) {}

    void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override
    {
        RecordingFrame::PostMessage(message, wParam, lParam);
        if (message != MainFrameMsg::WM_MAINFRAME_CHECK_CONFIG)
            return;
        // CCheckConfigWnd::Open's steps, shown without the modal loop so that
        // the test goes on stepping the client.
        if (check && IsWindow(*check))
            DuiLib::DestroyWindow(*check);
        CMainWndCore* core = m_core();
        check = std::make_unique<CCheckConfigWnd>([core](const LocalPCInfo& r, int& g, int& d, int& c) {
            core->ScoreLocalConfig(r, g, d, c);
        });
        ASSERT_NE(check->Create(nullptr), nullptr);
        check->CenterWindow();
        MachineRecord machine;
        check->SetLocalConfig(machine.GetPCInfo(), L"/");
        check->ShowWindow(true, true);
    }
    void ShowGameRequirements(const PCRequirementRecord& recommended, const PCRequirementRecord& standard) override
    {
        RecordingFrame::ShowGameRequirements(recommended, standard);
        if (check && check->IsOpen())
            check->ShowRequirements(recommended, standard);
    }
    void OnGameConfigFailed() override
    {
        RecordingFrame::OnGameConfigFailed();
        if (check && check->IsOpen())
            check->ShowCheckFailed();
    }

    std::unique_ptr<CCheckConfigWnd> check;

private:
    std::function<CMainWndCore*()> m_core;
};

class CheckConfigEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    void SetUp() override
    {
        ASSERT_NE(g_server, nullptr);
        ASSERT_TRUE(g_server->clearFaults());
        ASSERT_TRUE(g_server->clearRequests());
        parts.makeFrame = [this]() -> IMainFrame* {
            return frame = new CheckFrame(frameLog, [this] { return mainWnd->MainWndCore().get(); });
        };
        parts.makeGameLibrary = [this] { return library; };
        parts.makeLocalConfigure = [] { return std::make_shared<MachineRecord>(); };
        parts.isNetworkAlive = [] { return true; };
        parts.singleShot = [this](int ms, std::function<void()> step) { timers.schedule(ms, std::move(step)); };
        parts.heartbeatPeriodMs = 60000;

        rt = std::make_unique<ClientRuntime>();
        ASSERT_NE(rt->net, nullptr);
        ASSERT_TRUE(rt->withRequestCore());
        void* coreLib = ::dlopen(BinPath("libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(coreLib, nullptr);
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(coreLib, "Instance_CreateIAppCore"));
        IAPP_interface::IAppCore* appCore = create();
        ::dlclose(coreLib);

        mainWnd = std::make_unique<CTvrMainWnd>(parts);
        ASSERT_EQ(mainWnd->Init(appCore), 0);
        ASSERT_TRUE(mainWnd->MainWndCore()->CreateMainWnd(L""));
        ASSERT_EQ(rt->net->Login("demo", "demo123"), 0);
        ASSERT_TRUE(run([&] { return mainWnd->MainWndCore()->IsLogin(); }));
    }
    void TearDown() override
    {
        if (frame && frame->check && IsWindow(*frame->check))
            DestroyWindow(*frame->check);
        timers.pending.clear();
        if (mainWnd) {
            mainWnd->UninitMainWndCore();
            mainWnd->UnregisterHandler();
            mainWnd.reset();
        }
        rt.reset();
        QApplication::processEvents();
    }

    // Steps the client and the windows until pred holds.
    bool run(const std::function<bool()>& pred, int seconds = 20)
    {
        return rt->runUntil([&] {
            QApplication::processEvents();
            return pred();
        }, seconds);
    }
    void runFor(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        run([&] { return std::chrono::steady_clock::now() >= until; });
    }
    std::string Text(const wchar_t* name)
    {
        CControlUI* c = frame->check->GetPaintManager().FindControl(name);
        return c ? kittest::Narrow(c->GetText()) : "<missing>";
    }
    bool Shown(const wchar_t* name)
    {
        CControlUI* c = frame->check->GetPaintManager().FindControl(name);
        return c && c->IsVisible();
    }

    MainWndParts parts;
    CallLog frameLog;
    CheckFrame* frame = nullptr;
    std::shared_ptr<RecordingLibrary> library = std::make_shared<RecordingLibrary>();
    ManualTimers timers;
    std::unique_ptr<ClientRuntime> rt;
    std::unique_ptr<CTvrMainWnd> mainWnd;
};

}  // namespace

TEST_F(CheckConfigEndToEnd, TheTablesAndRequirementsFillTheWindow)
{
    mainWnd->MainWndCore()->OnDetectionConfigure(101);
    ASSERT_NE(frame->check, nullptr);
    EXPECT_EQ(Text(L"checkingtexttip"), "正在检测电脑配置...");
    ASSERT_TRUE(run([&] { return frameLog.has("ShowGameRequirements"); }));
    EXPECT_EQ(Text(L"checkingtexttip"), "以下结果仅供参考,实际情况可能会有所出入!");
    // The demo game 101: recommended first, standard second.
    EXPECT_EQ(Text(L"reccpuparam"), "Core i5-8400");
    EXPECT_EQ(Text(L"stdvcardparam"), "GeForce GTX 1050");
    EXPECT_EQ(Text(L"stdmemoryparam"), "4GB");
    EXPECT_EQ(Text(L"recmemoryparam"), "8GB");
    EXPECT_EQ(Text(L"stdhdparam"), "15GB");
    EXPECT_EQ(Text(L"recdirectxparam"), "DirectX 11");
    EXPECT_EQ(Text(L"stdsystemversionparam"), "Windows 7");
    EXPECT_EQ(Text(L"localhdparam"), "/ 16GB");
    const struct {
        const wchar_t* box;
    } shown[] = {{L"horcpurecresult"}, {L"horvcardnocompareresult"}, {L"hormemorystdresult"},
                 {L"hordirectxrecresult"}, {L"horsystemversionnocompareresult"}, {L"horhdstdresult"}};
    for (const auto& s : shown)
        EXPECT_TRUE(Shown(s.box)) << kittest::Narrow(s.box);
    EXPECT_FALSE(Shown(L"horcpustdresult"));

    // A second check: a new window, only the game's request goes out.
    CCheckConfigWnd* first = frame->check.get();
    mainWnd->MainWndCore()->OnDetectionConfigure(101);
    EXPECT_NE(frame->check.get(), first);
    ASSERT_TRUE(run([&] { return frameLog.count("ShowGameRequirements") == 2; }));
    EXPECT_TRUE(Shown(L"horcpurecresult"));
    EXPECT_EQ(g_server->requests("/api/pcconfig").size(), 1u);
}

TEST_F(CheckConfigEndToEnd, AFailedRequirementRequestShowsTheFailure)
{
    ASSERT_TRUE(g_server->armFault("/cms/mygame/gameConfig.json", "status:500:json"));
    mainWnd->MainWndCore()->OnDetectionConfigure(101);
    ASSERT_TRUE(run([&] { return frameLog.has("OnGameConfigFailed"); }));
    EXPECT_EQ(Text(L"checkingtexttip"), "检测失败！请稍后重试。");
    EXPECT_FALSE(Shown(L"horcpurecresult"));
    EXPECT_EQ(Text(L"reccpuparam"), "");
}

// A game the platform knows without requirements: its reply holds empty ones,
// and the window says there is nothing to compare rather than a failure.
TEST_F(CheckConfigEndToEnd, AGameWithoutRequirementsHasNothingToCompare)
{
    Json::Value patch;
    patch["104"] = Json::Value();
    ASSERT_TRUE(g_server->setData("game_config", patch));
    mainWnd->MainWndCore()->OnDetectionConfigure(104);
    ASSERT_TRUE(run([&] { return frameLog.has("ShowGameRequirements") || frameLog.has("OnGameConfigFailed"); }));
    EXPECT_FALSE(frameLog.has("OnGameConfigFailed"));
    EXPECT_EQ(Text(L"checkingtexttip"), "该游戏暂无配置要求，没有可比较的项目。");
    EXPECT_FALSE(Shown(L"horcpurecresult"));
    EXPECT_FALSE(Shown(L"horcpufailedresult"));
}

TEST_F(CheckConfigEndToEnd, AFailedTableRequestLeavesTheWindowWaiting)
{
    ASSERT_TRUE(g_server->armFault("/api/pcconfig", "status:500:json"));
    mainWnd->MainWndCore()->OnDetectionConfigure(101);
    ASSERT_TRUE(run([&] { return g_server->requests("/api/pcconfig").size() == 1; }));
    runFor(600);
    // No requirement request, no reply: the spinner goes on.
    EXPECT_EQ(g_server->requests("/cms/mygame/gameConfig.json").size(), 0u);
    EXPECT_EQ(Text(L"checkingtexttip"), "正在检测电脑配置...");
    EXPECT_FALSE(frameLog.has("ShowGameRequirements"));
    EXPECT_FALSE(frameLog.has("OnGameConfigFailed"));
    EXPECT_TRUE(frame->check->IsOpen());
}

// The plug-in's own parts: the service's collector reads this machine, and
// without a signed-in user measures the program folder.
TEST(CheckConfigDefaults, TheServiceCollectsThisMachine)
{
    const MainWndParts parts = MainWndParts::WithDefaults(MainWndParts());
    ASSERT_TRUE(parts.makeLocalConfigure);
    const std::shared_ptr<ILocalConfigure> collector = parts.makeLocalConfigure();
    auto* real = dynamic_cast<CLocalConfigure*>(collector.get());
    ASSERT_NE(real, nullptr);
    ASSERT_TRUE(real->WaitCollected(30000));
    const LocalPCInfo info = collector->GetPCInfo();
    EXPECT_FALSE(info.cpu.empty());
    EXPECT_FALSE(info.os.empty());
    EXPECT_GT(info.memory, 0u);
    EXPECT_GT(info.diskFree, 0u);
    EXPECT_EQ(real->GetDriveText().substr(0, 1), L"/");
}

// The shipped plug-in, loaded with its own parts and unloaded at once, again and
// again: the collector still reading this machine is waited for, so nothing of
// it runs on after the library is gone (AddressSanitizer would see it).
TEST(CheckConfigDefaults, ShippedPluginUnloadsWhileItsCollectorReads)
{
    ClientRuntime rt;
    ASSERT_NE(rt.net, nullptr);
    auto* loader = rt.Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr");
    ASSERT_NE(loader, nullptr);
    const std::wstring path = Wide(BinPath("libTvrMainWnd.so"));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(loader->LoadPlugin(path.c_str()), 0);
        ASSERT_NE(rt.Service<ITvrMainWnd>(L"core_TvrMainWnd"), nullptr);
        ASSERT_EQ(loader->UnloadPlugin(path.c_str()), 0);
        EXPECT_EQ(rt.Service<ITvrMainWnd>(L"core_TvrMainWnd"), nullptr);
        rt.runFor(50);
    }
}
