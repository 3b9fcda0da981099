// 1,000 small pictures through the resource manager, from the development platform
// server into a fresh disk cache (downloaded, decoded, handed out on the idle
// step), and the same pictures again from the disk cache by a new instance (the
// next run of the client). The time runs from the first query to the last
// callback. TVR_BENCH_QUICK=1 takes 200 pictures.
#include "DevPlatformProcess.h"
#include "IRcMgr.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Counter {
    void onResource(boost::shared_ptr<RcMgr::RcInfo> info, void*)
    {
        ++done;
        if (info->available())
            ++available;
    }
    int done = 0;
    int available = 0;
};

devplatform::DevPlatformProcess* g_server = nullptr;
std::string g_cacheRoot;
int g_pictures = 1000;
int g_round = 0;

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Queries count pictures of one round and pumps ProcessQueue until every
// callback came; the number that were available.
int fetchRound(RcMgr::IRcMgr& manager, int round, int count)
{
    Counter counter;
    auto callback = boost::make_shared<RcMgr::RcNotifyDelegate>();
    *callback += Util::MakeDelegate(&counter, &Counter::onResource);
    std::vector<boost::shared_ptr<RcMgr::RcInfo>> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string url = g_server->httpBase() + "/files/pic/r" + std::to_string(round) + "_" +
                                std::to_string(i) + (i % 2 ? ".png" : ".jpg");
        records.push_back(manager.QueryResource(wide(url).c_str(), RcMgr::RC_TYPE_IMAGE, callback, nullptr, 1, true));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (counter.done < count && std::chrono::steady_clock::now() < deadline) {
        manager.ProcessQueue();
        if (counter.done < count)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return counter.available;
}

std::unique_ptr<RcMgr::IRcMgr> newManager()
{
    std::unique_ptr<RcMgr::IRcMgr> manager(RcMgr::CRcManagerFactory::createNewRcManagerInstance(nullptr));
    manager->SetCachePath(wide(g_cacheRoot));
    return manager;
}

// One timed pass: a new instance fetches the pictures of round; making and
// destroying the instance (its threads, its cache index) is not timed.
void TimeOneInstance(benchmark::State& state, int round)
{
    state.PauseTiming();
    auto manager = newManager();
    state.ResumeTiming();
    const int available = fetchRound(*manager, round, g_pictures);
    if (available != g_pictures)
        state.SkipWithError("not every picture became available");
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
}

void BM_PicturesDownloaded(benchmark::State& state)
{
    // A new round each time: every picture is downloaded.
    for (auto _ : state)
        TimeOneInstance(state, ++g_round);
    state.SetItemsProcessed(state.iterations() * g_pictures);
}

void BM_PicturesFromTheDiskCache(benchmark::State& state)
{
    // The pictures of one round, fetched once; every iteration is a new instance
    // that finds them on disk and decodes them again.
    const int round = ++g_round;
    {
        auto warm = newManager();
        fetchRound(*warm, round, g_pictures);
    }
    for (auto _ : state)
        TimeOneInstance(state, round);
    state.SetItemsProcessed(state.iterations() * g_pictures);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = std::getenv("TVR_BENCH_QUICK") && std::string(std::getenv("TVR_BENCH_QUICK")) == "1";
    g_pictures = quick ? 200 : 1000;
    if (!std::getenv("TVR_BIN_DIR")) {
        // build/bench/bench_rccore -> build/bin
        const fs::path self = fs::read_symlink("/proc/self/exe");
        setenv("TVR_BIN_DIR", (self.parent_path().parent_path() / "bin").c_str(), 1);
    }
    char pattern[] = "/tmp/tvr-rcbench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_cacheRoot = std::string(pattern) + "/Cache/Picture/";
    devplatform::DevPlatformProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_rccore: %s\n", server.lastError().c_str());
        return 1;
    }
    g_server = &server;
    const int iterations = quick ? 1 : 3;
    benchmark::RegisterBenchmark("PicturesDownloaded", BM_PicturesDownloaded)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PicturesFromTheDiskCache", BM_PicturesFromTheDiskCache)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.stop();
    fs::remove_all(pattern);
    return 0;
}
