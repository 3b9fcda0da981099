// The main window end to end: the real application core and message queue, the
// request core, the network plug-in, the game data service and this plug-in's
// code, against the development platform on loopback. The frame, the game
// library and the collector are the recording stand-ins (their libraries come
// later). The first test loads the shipped libTvrMainWnd.so through the core's
// plug-in loader; the others run the same core code in this program so that
// they can call the operations the frame will call (paging, configuration
// check).
#include "CMainWndCore.h"
#include "CTvrMainWnd.h"
#include "ClientRuntime.h"
#include "DevServerEnvironment.h"
#include "IDataInteraction.h"
#include "IPluginMagr.h"
#include "StandIns.h"
#include "util/System.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using nettest::BinPath;
using nettest::ClientRuntime;
using nettest::Wide;
using servertest::g_server;
using namespace mwtest;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

// A control route of the server: an HTTP/1.0 POST whose answer ends with the
// connection; true for status 200.
bool Control(const std::string& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(g_server->httpPort()));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string request =
            "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.0 200", 0) == 0;
}

int Count(const Json::Value& requests, const std::string& needle)
{
    int n = 0;
    for (const Json::Value& r : requests)
        if ((r["target"].asString() + r["body"].asString()).find(needle) != std::string::npos)
            ++n;
    return n;
}

class MainWndEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_server, nullptr);
        ASSERT_TRUE(g_server->clearFaults());
        ASSERT_TRUE(Control("/__dev/mainwnd/purchased?count=101"));
        ASSERT_TRUE(Control("/__dev/mainwnd/unpriced"));
        ASSERT_TRUE(Control("/__dev/mainwnd/ping?info="));
        ASSERT_TRUE(g_server->clearRequests());

        parts.makeFrame = [this]() -> IMainFrame* { return frame = new RecordingFrame(frameLog); };
        parts.makeGameLibrary = [this] { return library; };
        parts.makeLocalConfigure = [this] { return configure; };
        parts.isNetworkAlive = [] { return true; };
        parts.singleShot = [this](int ms, std::function<void()> step) { timers.schedule(ms, std::move(step)); };
        parts.heartbeatPeriodMs = 200;
        configure->info = {L"Test CPU 3000", L"Test GPU", uint64_t{8} << 30, L"DirectX 12", L"Debian GNU/Linux 12",
                           uint64_t{100} << 30};

        rt = std::make_unique<ClientRuntime>();
        ASSERT_NE(rt->net, nullptr);
        ASSERT_TRUE(rt->withRequestCore());
        loader = rt->Service<IAPP_interface::IPluginMagr>(L"core_pluginmagr");
        ASSERT_EQ(loader->LoadPlugin(Wide(BinPath("libTvrDataManager.so")).c_str()), 0);
        data = rt->Service<IDataInteraction>(TvrDataManager::kServiceName);
        ASSERT_NE(data, nullptr);
        void* coreLib = ::dlopen(BinPath("libTvrAppCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(coreLib, nullptr);
        auto create = reinterpret_cast<PFN_Instance_CreateIAppCore>(::dlsym(coreLib, "Instance_CreateIAppCore"));
        appCore = create();
        ::dlclose(coreLib);
    }

    void TearDown() override
    {
        timers.pending.clear();
        if (mainWnd) {
            mainWnd->UninitMainWndCore();
            mainWnd->UnregisterHandler();
            mainWnd.reset();
        }
        rt.reset();
    }

    // This plug-in's code on the runtime, as Dll_Startup runs it.
    void startMainWnd()
    {
        mainWnd = std::make_unique<CTvrMainWnd>(parts);
        ASSERT_EQ(mainWnd->Init(appCore), 0);
        ASSERT_TRUE(mainWnd->MainWndCore()->CreateMainWnd(L""));
    }

    void login()
    {
        ASSERT_EQ(rt->net->Login("demo", "demo123"), 0);
        ASSERT_TRUE(rt->runUntil([&] { return rt->logged("101/205"); })) << ::testing::PrintToString(rt->log);
    }

    bool mainWndRunning() { return rt->Service<ITvrMainWnd>(L"core_TvrMainWnd") != nullptr; }

    // Loads the shipped plug-in with this fixture's parts installed before its
    // start-up; the service it registers.
    ITvrMainWnd* loadShippedPlugin(const std::string& path)
    {
        // This handle keeps the library loaded between the two steps only.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << ::dlerror();
        if (!library)
            return nullptr;
        auto install = reinterpret_cast<PFN_TvrMainWnd_InstallParts>(::dlsym(library, "TvrMainWnd_InstallParts"));
        EXPECT_NE(install, nullptr);
        if (install)
            install(&parts);
        EXPECT_EQ(loader->LoadPlugin(Wide(path).c_str()), 0);
        ::dlclose(library);
        return rt->Service<ITvrMainWnd>(L"core_TvrMainWnd");
    }

    bool pageCount(int n)
    {
        return rt->runUntil([&] { return library->log.count("AddPurchaseGame 2 ") >= n; }, 20);
    }

    MainWndParts parts;
    CallLog frameLog;
    RecordingFrame* frame = nullptr;
    std::shared_ptr<RecordingLibrary> library = std::make_shared<RecordingLibrary>();
    std::shared_ptr<FixedConfigure> configure = std::make_shared<FixedConfigure>();
    ManualTimers timers;
    std::unique_ptr<ClientRuntime> rt;
    IAPP_interface::IPluginMagr* loader = nullptr;
    IAPP_interface::IAppCore* appCore = nullptr;
    IDataInteraction* data = nullptr;
    std::unique_ptr<CTvrMainWnd> mainWnd;
};

TEST_F(MainWndEndToEndTest, ShippedPluginRunsASessionUntilTheKickOutAndUnloadsWithItsHeartbeat) {
    const std::string path = BinPath("libTvrMainWnd.so");
    auto* service = loadShippedPlugin(path);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->CreateMainWnd(L""));

    login();
    ASSERT_TRUE(rt->runUntil([&] { return frameLog.has("ShowLoginUser"); }));
    std::wstring name;
    service->GetUserName(&name);
    EXPECT_EQ(name, L"demo");
    // The session's own ping, the heartbeat's first one a period later and one more.
    ASSERT_TRUE(rt->runUntil([&] { return Count(g_server->requests("/api/pull.do"), "cmd=ping") >= 3; }, 20));
    ASSERT_TRUE(pageCount(50));

    // The account signs in elsewhere: the next ping says so.
    ASSERT_TRUE(Control("/__dev/mainwnd/ping?info=login_repeat"));
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("102"); }, 20)) << "the kick-out logs out";
    rt->runFor(300);
    EXPECT_EQ(library->log.count("ClearPurchaseList 2"), 1);
    ASSERT_EQ(timers.pending.size(), 1u);
    EXPECT_EQ(timers.pending[0].first, 1000);
    name.clear();
    service->GetUserName(&name);
    EXPECT_TRUE(name.empty());

    // Signed in again, then the client unloads while the heartbeat runs.
    ASSERT_TRUE(Control("/__dev/mainwnd/ping?info="));
    rt->log.clear();
    login();
    const int pings = Count(g_server->requests("/api/pull.do"), "cmd=ping");
    ASSERT_TRUE(rt->runUntil([&] { return Count(g_server->requests("/api/pull.do"), "cmd=ping") >= pings + 2; }));
    timers.pending.clear();  // their steps are the plug-in's code
    // Unloaded while the heartbeat runs: its thread ends with the library.
    ASSERT_TRUE(mainWndRunning());
    ASSERT_EQ(loader->UnloadPlugin(Wide(path).c_str()), 0);
    EXPECT_EQ(rt->Service<ITvrMainWnd>(L"core_TvrMainWnd"), nullptr);
    // The answer of a ping still in flight is dispatched (to nobody) before the
    // runtime goes, so that no result outlives the request core.
    const int sent = Count(g_server->requests("/api/pull.do"), "cmd=ping");
    rt->runFor(400);
    EXPECT_LE(Count(g_server->requests("/api/pull.do"), "cmd=ping"), sent + 1) << "no ping after the unload";
}

// The plug-in's own delayed steps wait in Qt timers, and their code is the
// library's: the kick-out's one-second step, still waiting when the plug-in is
// unloaded, must be gone with it. Left to the event loop, the step ran (or was
// destroyed when the application object went) in an unmapped library.
TEST_F(MainWndEndToEndTest, ShippedPluginsDelayedStepsGoWithItsLibrary) {
    int argc = 1;
    char name[] = "mainwnd_end_to_end_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    parts.singleShot = nullptr;  // the plug-in's own timers
    const std::string path = BinPath("libTvrMainWnd.so");
    auto* service = loadShippedPlugin(path);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->CreateMainWnd(L""));
    login();
    ASSERT_TRUE(Control("/__dev/mainwnd/ping?info=login_repeat"));
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("102"); }, 20)) << "the kick-out logs out";
    ASSERT_TRUE(Control("/__dev/mainwnd/ping?info="));

    // The login window's step waits a second; the plug-in goes before it.
    ASSERT_EQ(loader->UnloadPlugin(Wide(path).c_str()), 0);
    ASSERT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is unmapped";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        rt->step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(MainWndEndToEndTest, SessionRequestsRepliesAndLogoutAgainstThePlatform) {
    // Two local games stored for the account before it signs in.
    ASSERT_TRUE(data->Open("demo"));
    LocalGameRecord played, old;
    std::strcpy(played.exepath, "/games/played/run");
    played.addtime = 10;
    played.playtime = std::time(nullptr) - 3600;
    std::strcpy(old.exepath, "/games/old/run");
    old.addtime = 5;
    old.playtime = std::time(nullptr) - 40 * 86400;
    ASSERT_TRUE(data->InsertLocalGame(played));
    ASSERT_TRUE(data->InsertLocalGame(old));
    data->Close();

    startMainWnd();
    CMainWndCore* core = mainWnd->MainWndCore().get();
    login();
    ASSERT_TRUE(rt->runUntil([&] { return core->IsLogin(); }));
    EXPECT_EQ(library->lists[GAME_LIST_LOCAL], (std::vector<std::string>{"/games/old/run", "/games/played/run"}));
    EXPECT_EQ(library->lists[GAME_LIST_RECENT_LOCAL], (std::vector<std::string>{"/games/played/run"}));

    // First pages, recommendations (the unpriced one last, in the data's order), the upload.
    ASSERT_TRUE(pageCount(50));
    ASSERT_TRUE(rt->runUntil([&] { return library->log.has("AddPurchaseGame 3 "); }));
    ASSERT_TRUE(rt->runUntil([&] { return frame->prices.size() == 3; }));
    EXPECT_EQ(frame->prices[0], L"原价 ￥ 50.00 仅售 ￥ 25.00");
    EXPECT_EQ(frame->prices[2], L"原价 未定价 仅售 未定价");
    EXPECT_EQ(core->GetRecommendGameId(2), 2001);
    ASSERT_TRUE(rt->runUntil([&] { return Count(g_server->requests("/api/push.do"), "device_info") == 1; }));
    const Json::Value upload = g_server->requests("/api/push.do");
    std::string uploadBody;
    for (const Json::Value& r : upload)
        if (r["body"].asString().find("device_info") != std::string::npos)
            uploadBody = r["body"].asString();
    for (const char* field : {"Test CPU 3000", "Test GPU", "8GB", "DirectX 12", "Debian GNU/Linux 12", "100GB"})
        EXPECT_NE(uploadBody.find(field), std::string::npos) << field << " in " << uploadBody;

    // Paging to the end: 101 games are three pages; the fourth is not asked for.
    for (int page = 2; page <= 4; ++page) {
        core->OnGetMyPurchaseGames();
        core->OnGetMyPurchaseGames();  // in flight: not sent twice
        pageCount(page == 2 ? 100 : 101);
    }
    rt->runFor(200);
    EXPECT_EQ(Count(g_server->requests("/cms/mygame/myGameList.json"), "myGameList"), 3);
    EXPECT_EQ(library->purchased.size(), 101u);

    // A configuration check: the tables once, then the game's requirements.
    core->OnDetectionConfigure(101);
    ASSERT_TRUE(rt->runUntil([&] { return frameLog.has("ShowGameRequirements"); }));
    core->OnDetectionConfigure(101);
    ASSERT_TRUE(rt->runUntil([&] { return frameLog.count("ShowGameRequirements") == 2; }));
    EXPECT_EQ(g_server->requests("/api/pcconfig").size(), 1u);
    EXPECT_EQ(g_server->requests("/cms/mygame/gameConfig.json").size(), 2u);

    // The platform asks this machine for a key: a registration ends stored.
    auto* reqCore = rt->Service<ITvrReqCore>(L"tvr_reqcore");
    RequestUserData tag{};
    std::strcpy(tag.tag, "get_client_uuid");
    const std::string sn = Util::DiskId::getDeviceInfo();
    ASSERT_EQ(reqCore->GetReqMethod()->GetClientUUID(rt->net->GetUserid(), sn.c_str(), &tag), 0);
    ClientKeysRecord keys;
    ASSERT_TRUE(rt->runUntil([&] { return data->LoadClientKeys(keys) && !keys.uuid.empty(); }));
    EXPECT_NE(keys.privateKey.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(Count(g_server->requests("/api/push.do"), "public_key"), 1);

    // Logout writes the lists back once; the exit after it does not again.
    library->log.clear();
    rt->net->Logout();
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("102"); }));
    EXPECT_FALSE(mainWnd->HeartbeatRunning());
    EXPECT_FALSE(core->IsLogin());
    rt->net->Exit();
    ASSERT_TRUE(rt->runUntil([&] { return rt->logged("103"); }));
    rt->runFor(100);
    EXPECT_EQ(library->log.count("ClearLocalList 0"), 1);
    EXPECT_EQ(library->log.count("ClearPurchaseList 3"), 1);
    EXPECT_TRUE(frameLog.has("DestroyWindow"));
    EXPECT_EQ(core->MainFrame(), nullptr);
}

}  // namespace
