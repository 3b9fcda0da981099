// Request core benchmarks.
//
// BM_ParseGameList/N: one my-games reply of N games, as the server sends it, parsed
// into a reply object and turned into GameInfoRecord records by the router and its
// parser (the path every game list takes on the engine thread). Counters: games per
// second and the heap in use at the moment both the parsed reply and the records
// live (the peak of one reply), in MiB.
//
// BM_RoundTrip: a request method called on this thread, the request served by the
// development platform server over loopback, the reply parsed on the engine thread
// and the 901 dispatched from the message queue here; one request in flight
// (sequential) or ten (the service API's limit).
//
// The program points HOME and the XDG folders at a temporary folder of its own
// before anything reads a setting, so it never touches the user's files.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DevPlatformProcess.h"
#include "IPluginMagr.h"
#include "IRespObserver.h"
#include "ITolvaren.h"
#include "ITvrReqCore.h"
#include "ReplyRelease.h"
#include "TvrCallBack.h"
#include "TvrReqTaskWrap.h"
#include "appcore/AppCoreExports.h"
#include "comm/MsgQueue.h"
#include "tolvaren/ParsingObject.h"

namespace {

// One game as the platform describes it: every text field filled, Chinese included.
std::string GameJson(int id)
{
    const std::string n = std::to_string(id);
    return R"({"gameID":)" + n + R"(,"gameName":"星海远征 )" + n + R"(","uuid":"6f1c1e52-)" + n +
           R"(","exeLogo":"http://127.0.0.1:8080/static/games/)" + n + R"(/icon.png",)"
           R"("gameLogo":"http://127.0.0.1:8080/static/games/)" + n + R"(/logo.png","quickName":"xhyz",)"
           R"("zipName":"starsea.zip","zipSize":734003200,"zipDesc":"完整客户端，包含全部资源与高清材质包",)"
           R"("setupName":"starsea_setup.exe","setupSize":12582912,"setupDesc":"安装程序",)"
           R"("exeName":"starsea.exe","exeSize":52428800,"exeDesc":"游戏主程序","regKey":"StarSea",)"
           R"("regPath":"Software\\Tolvaren\\StarSea","installName":"install.bat","installSize":2048,)"
           R"("installDesc":"","uninstallName":"uninstall.bat","uninstallSize":2048,"uninstallDesc":"",)"
           R"("cdKyes":"XHYZ-7K2M-Q9PA-31DF","gameTime":7260,"vPre":false})";
}

std::string GameListReply(int games)
{
    std::string reply = R"({"status":0,"message":"ok","data":{"count":)" + std::to_string(games) +
                        R"(,"page":1,"mygameList":[)";
    for (int i = 0; i < games; ++i) {
        if (i)
            reply += ",";
        reply += GameJson(1000 + i);
    }
    return reply + "]}}";
}

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Takes each result and releases it at once, noting the heap while it is alive.
class MeasuringPoster : public IRespObserver {
public:
    int OnResponse(uint32_t msgId, int32_t cmd, void* payload, int32_t count, RequestUserData* userData,
                   IAPP_msgqueue::MsgParamCallBack cleanup, PFN_ReplyPayloadFree payloadFree) override
    {
        if (msgId == E_EVENT_HCODE_TVR_CMD_SUCCESS && cmd == E_TVRCMD_PARAMO_MY_BOUGHT_GAMES) {
            peak = HeapInUse();
            games += count;
        }
        ReleaseUnpostedResult({msgId, cmd, payload, count, userData, cleanup, payloadFree});
        return 0;
    }
    int OnResponseRecord(const RespRecord& r) override
    {
        return OnResponse(r.msgId, r.cmd, r.payload, r.count, r.userData, r.cleanup, r.payloadFree);
    }
    size_t peak = 0;
    int64_t games = 0;
};

void BM_ParseGameList(benchmark::State& state)
{
    const std::string reply = GameListReply(static_cast<int>(state.range(0)));
    MeasuringPoster poster;
    TvrCallBack router(&poster);
    httpengine::RequestDetails details;
    size_t peak = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        tolvaren::ParsingObject object(reply.c_str());
        tolvaren::UserTaskInfo task;
        std::memset(&task, 0, sizeof(task));
        std::strcpy(task.name, "request_task");
        task.context = new TvrReqTaskWrap(E_TVRCMD_PARAMO_MY_BOUGHT_GAMES, nullptr);
        router.onDelegateComplated(38, "", &object, &task, &details);
        router.onTaskWillRelease(38, &task);
        if (poster.peak > before)
            peak = std::max(peak, poster.peak - before);
    }
    state.SetItemsProcessed(poster.games);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
    state.counters["reply_KiB"] = static_cast<double>(reply.size()) / 1024.0;
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["records_MiB"] =
        static_cast<double>(state.range(0) * sizeof(GameInfoRecord)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseGameList)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The running client in small: core, queue, request core, started service object.
class Client : public IAPP_msgqueue::IMsgCallBack {
public:
    bool Start(std::string& error)
    {
        service = tolvaren::TvrFactory::getTolvaren();
        if (service->Start() != 0) {
            error = "service start";
            return false;
        }
        core = Instance_CreateIAppCore();
        queue = IAPP_msgqueue::CreateMsgQueue();
        queueHandle = core->RegisterInterface(L"core_msgqueue", static_cast<IAPP_msgqueue::IMsgQueue*>(queue.get()));
        queue->AddCallBack(this);
        void* found = nullptr;
        core->QueryInterface(L"core_pluginmagr", &found);
        loader = static_cast<IAPP_interface::IPluginMagr*>(found);
        if (loader == nullptr || loader->LoadPlugin(TVR_REQCORE_PLUGIN) != 0) {
            error = "plug-in";
            return false;
        }
        found = nullptr;
        core->QueryInterface(L"tvr_reqcore", &found);
        methods = static_cast<ITvrReqCore*>(found)->GetReqMethod();
        return true;
    }
    void Stop()
    {
        while (queue->CallMsgQueue(1) > 0) {
        }
        loader->UnloadPlugin(TVR_REQCORE_PLUGIN);
        queue->RemoveCallBack(this);
        queue->RemoveAll(false);
        core->UnregisterInterface(queueHandle);
        queue.reset();
        service.reset();
    }
    void OnMsg(const IAPP_msgqueue::TMSGDATA* msg) override
    {
        if (msg->hcode == E_EVENT_HCODE_TVR_CMD_SUCCESS)
            ++successes;
        else
            ++others;
    }
    // Dispatches until n more successes arrived; false after 60 s.
    bool WaitSuccesses(int64_t target)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (successes < target) {
            if (queue->CallMsgQueue(1) == 0) {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::yield();
            }
        }
        return true;
    }

    boost::shared_ptr<tolvaren::ITolvaren> service;
    IAPP_interface::IAppCore* core = nullptr;
    std::unique_ptr<IAPP_msgqueue::CMsgQueue> queue;
    void* queueHandle = nullptr;
    IAPP_interface::IPluginMagr* loader = nullptr;
    ITvrReqMethod* methods = nullptr;
    int64_t successes = 0;
    int64_t others = 0;
};

devplatform::DevPlatformProcess* g_server = nullptr;

void BM_RoundTrip(benchmark::State& state)
{
    const int inFlight = static_cast<int>(state.range(0));
    Client client;
    std::string error;
    if (!client.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int page = 0;
    for (auto _ : state) {
        const int64_t target = client.successes + inFlight;
        for (int i = 0; i < inFlight; ++i) {
            // Distinct pages: the service API refuses a duplicate of a running request.
            if (client.methods->GetMyRecommendGames(++page % 1000 + 1, 10, nullptr) != 0) {
                state.SkipWithError("request refused");
                break;
            }
        }
        if (!client.WaitSuccesses(target)) {
            state.SkipWithError("no 901 within 60 s");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * inFlight);
    state.counters["errors"] = static_cast<double>(client.others);
    client.Stop();
}
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(10)->ArgName("in_flight")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Private folders first: nothing may read or write the user's own settings.
    char pattern[] = "/tmp/bench-reqcore-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr)
        return 1;
    const std::string root = home;
    ::setenv("HOME", root.c_str(), 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const std::string dir = root + "/" + var;
        std::filesystem::create_directories(dir);
        ::setenv(var, dir.c_str(), 1);
    }
    ::setenv("TVR_BIN_DIR", TVR_BENCH_BIN_DIR, 0);

    devplatform::DevPlatformProcess server;
    if (!server.start() || !server.writeClientSettings()) {
        std::fprintf(stderr, "bench_reqcore: development platform: %s\n", server.lastError().c_str());
        return 1;
    }
    g_server = &server;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
