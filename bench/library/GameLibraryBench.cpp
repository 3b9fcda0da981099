// The game library with many purchased games: peak memory of the records and
// tiles (resident set growth while loading them), and the list walks that the
// frame runs on the user-interface thread.
#include "library/CDownloadMgr.h"
#include "library/CGameManager.h"

#include "util/Log.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

// The host of a signed-in period with no services: work runs at once.
class BenchHost : public IGameHost {
public:
    IAPP_interface::IAppCore* AppCore() override { return nullptr; }
    bool OnUiThread() override { return true; }
    void PostWork(std::function<void()> work) override { work(); }
    void PostFrame(uint32_t, intptr_t, intptr_t) override {}
    void RefreshGameArea() override {}
    std::wstring SessionId() override { return L"sess"; }
    std::wstring UserName() override { return L"bench"; }
    std::wstring UserId() override { return L"1"; }
    void ReportPlayTime(const std::wstring&, int64_t, int64_t, int64_t) override {}
    void AddRecentPurchase(const GameInfoRecord&) override {}
    void ReportAction(int, const std::string&, const std::string&) override {}
    int64_t Now() override { return 1700000000; }
};

class BenchTile : public IGameTile {
public:
    BenchTile(GameListKind kind, int64_t id) : m_kind(kind), m_id(id) {}
    GameListKind GetListKind() const override { return m_kind; }
    int64_t GetGameId() const override { return m_id; }
    std::string GetGameKey() const override { return std::string(); }
    void SetGameKey(const std::string&) override {}
    bool CreateItemUI() override { return true; }
    void RemoveItemUI() override {}
    void UpdateItemUI() override {}
    const void* GetItemUI() const override { return this; }
    void SetItemVisible(bool visible) override { m_visible = visible; }
    void ShowDownloadProgress(const std::wstring&, int, const std::wstring&) override {}

private:
    GameListKind m_kind;
    int64_t m_id;
    bool m_visible = true;
};

class BenchTiles : public IGameTileFactory {
public:
    std::unique_ptr<IGameTile> MakeLocalTile(GameListKind kind, const std::string&) override
    {
        return std::make_unique<BenchTile>(kind, 0);
    }
    std::unique_ptr<IGameTile> MakePurchaseTile(GameListKind kind, int64_t id) override
    {
        return std::make_unique<BenchTile>(kind, id);
    }
};

// Resident set size in KiB (VmRSS).
long RssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A game as the platform lists it: names, pictures and descriptions filled as a
// store does, statuses spread over 1 to 7.
PurchasedGameRecord Game(int64_t id)
{
    PurchasedGameRecord r;
    r.status = static_cast<int32_t>(1 + id % 7);
    r.info.gameID = id;
    const std::wstring name = L"Game number " + std::to_wstring(id);
    std::wcsncpy(r.info.gameName, name.c_str(), 255);
    std::wcsncpy(r.info.exeLogo, L"https://store.example/pictures/exe/0123456789abcdef.png", 512);
    std::wcsncpy(r.info.gameLogo, L"https://store.example/pictures/game/0123456789abcdef.png", 512);
    std::wcsncpy(r.info.zipDesc, std::wstring(300, L'z').c_str(), 1024);
    std::wcsncpy(r.info.exeName, L"game.bin", 128);
    r.info.zipSize = 1 << 30;
    if (r.status == GAME_STATUS_PAUSED) {
        std::snprintf(r.torrent, sizeof r.torrent, "/seeds/%lld.torrent", static_cast<long long>(id));
        std::snprintf(r.savepath, sizeof r.savepath, "/dl/GID%lld/", static_cast<long long>(id));
    }
    return r;
}

struct Library {
    Library(const Library&) = delete;
    BenchHost host;
    BenchTiles tiles;
    CGameManager manager{host, tiles};
    explicit Library(int count)
    {
        manager.Init();
        for (int i = 1; i <= count; ++i)
            manager.AddPurchaseGame(GAME_LIST_PURCHASED, Game(i));
    }
    ~Library() { manager.ReleaseWorkers(); }
};

void BM_LoadPurchasedGames(benchmark::State& state)
{
    long grown = 0;
    for (auto _ : state) {
        const long before = RssKiB();
        Library library(static_cast<int>(state.range(0)));
        grown = RssKiB() - before;
        benchmark::DoNotOptimize(library.manager.GetListSize(GAME_LIST_PURCHASED));
    }
    state.counters["rss_growth_MiB"] = static_cast<double>(grown) / 1024;
    state.counters["record_bytes"] = sizeof(PurchasedGameRecord);
}
BENCHMARK(BM_LoadPurchasedGames)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FilterPurchaseItems(benchmark::State& state)
{
    Library library(static_cast<int>(state.range(0)));
    bool all = false;
    for (auto _ : state) {
        library.manager.FilterPurchaseItems(all);
        all = !all;
    }
}
BENCHMARK(BM_FilterPurchaseItems)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_CountUninstalledGames(benchmark::State& state)
{
    Library library(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(library.manager.CountUninstalledGames());
}
BENCHMARK(BM_CountUninstalledGames)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Every game not downloaded is queued and asks for its seed (no resource
// service: the request ends there), every paused one resumes (no download
// service: the command goes nowhere); the library is made afresh each time.
void BM_DownloadAll(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        library->manager.DownloadAll();
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DownloadAll)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The seed requests of DownloadAll log an error each: not what is measured.
    Util::Log::setLevel(Util::Log::None);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
