// The main window's user data against the real game data service.
//
// BM_LoadUserGames: login with 5,000 stored local games: the store opened, the
// games read in both orders and handed to the game library (both local lists).
// BM_MergePurchasedPages: 100 reply pages of 50 purchased games merged one by one
// with the stored download states (arg 0: the first login, every header
// inserted; arg 1: a later login, every header found and read).
// BM_LogoutWriteBack: logout with 5,000 local and 5,000 purchased games: the
// game library writes every record back (as the game manager's clearing of its
// lists does), then the store closes. Goal: under 1 s.
//
// The game library is a lean stand-in that keeps the records in maps and writes
// them back at logout; the frame and the collector are absent. Counter
// heap_MiB: the heap in use after the step, the records of the step included.
// HOME and the XDG folders point at a temporary folder of the program's own.
#include <benchmark/benchmark.h>

#include "CDataManager.h"
#include "CMainWndCore.h"
#include "FakeCore.h"
#include "IAppCore.h"

#include <malloc.h>
#include <stdlib.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kLocalGames = 5000;
constexpr int kPurchasedPages = 100;
constexpr int kPageSize = 50;

double HeapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct Folders {
    Folders()
    {
        char pattern[] = "/tmp/tvr-bench-mainwnd.XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const std::string dir = root + "/" + var;
            std::filesystem::create_directories(dir);
            ::setenv(var, dir.c_str(), 1);
        }
    }
    ~Folders() { std::filesystem::remove_all(root); }
    std::string root;
};

// Keeps the records; writes them back to the data service when a list is cleared.
class LeanLibrary : public IGameLibrary {
public:
    explicit LeanLibrary(IDataInteraction& data) : m_data(data) {}
    void Init() override {}
    void ReleaseWorkers() override {}
    void BindDownloadProgress(ITvrDownloadMgr&) override {}
    void UnbindDownloadProgress(ITvrDownloadMgr&) override {}
    bool AddLocalGame(GameListKind kind, const LocalGameRecord& r) override
    {
        return m_local[kind].emplace(r.exepath, r).second;
    }
    bool AddPurchaseGame(GameListKind kind, const PurchasedGameRecord& r) override
    {
        return m_purchased[kind].emplace(r.info.gameID, r).second;
    }
    bool UpdatePurchaseGame(const PurchasedGameRecord& r) override
    {
        for (auto& [kind, list] : m_purchased)
            if (auto it = list.find(r.info.gameID); it != list.end())
                it->second = r;
        return true;
    }
    bool GetLocalGame(const std::string& key, LocalGameRecord& out) override
    {
        auto it = m_local[GAME_LIST_LOCAL].find(key);
        if (it == m_local[GAME_LIST_LOCAL].end())
            return false;
        out = it->second;
        return true;
    }
    void ReplaceLocalGame(const LocalGameRecord&, const std::string&) override {}
    void SetLocalName(const std::string&, const std::string&) override {}
    void SetLocalImage(const std::string&, const std::string&) override {}
    void SetLocalParams(const std::string&, const std::string&) override {}
    void ClearLocalList(GameListKind kind) override
    {
        if (kind == GAME_LIST_LOCAL)
            for (const auto& [key, record] : m_local[kind])
                m_data.UpdateLocalGame(key.c_str(), record);
        m_local.erase(kind);
    }
    void ClearPurchaseList(GameListKind kind) override
    {
        if (kind == GAME_LIST_PURCHASED)
            for (const auto& [id, record] : m_purchased[kind])
                m_data.UpdatePurchaseGame(id, record);
        m_purchased.erase(kind);
    }
    bool HasPurchaseItem(GameListKind kind, int64_t id) override { return m_purchased[kind].count(id) > 0; }
    bool LaunchPurchaseGame(GameListKind, int64_t) override { return true; }
    bool LaunchLocalGame(const std::string&) override { return true; }

private:
    IDataInteraction& m_data;
    std::map<int, std::map<std::string, LocalGameRecord>> m_local;
    std::map<int, std::map<int64_t, PurchasedGameRecord>> m_purchased;
};

// One signed-in user of the main-window service over the real store.
struct Session {
    explicit Session(const char* user)
    {
        registry.RegisterInterface(TvrDataManager::kServiceName, static_cast<IDataInteraction*>(&data));
        MainWndParts parts;
        parts.makeGameLibrary = [this] { return std::make_shared<LeanLibrary>(data); };
        parts.now = [] { return int64_t{1800000000}; };
        core = std::make_unique<CMainWndCore>(&registry, parts);
        core->Init();
        UserInfoRecord info{};
        std::swprintf(info.user_name, 65, L"%s", user);
        std::wcscpy(info.user_id, L"10001");
        core->SetUserInfo(&info);
        userName = user;
    }
    void storeLocalGames()
    {
        data.Open(userName.c_str());
        for (int i = 0; i < kLocalGames; ++i) {
            LocalGameRecord r;
            std::snprintf(r.exepath, sizeof r.exepath, "/home/player/Games/game-%05d/bin/run.sh", i);
            std::snprintf(r.name, sizeof r.name, "本地游戏 %d", i);
            std::snprintf(r.icon, sizeof r.icon, "%u", 2654435761u * static_cast<unsigned>(i));
            r.addtime = 1700000000 + i;
            r.playtime = i % 3 == 0 ? 1800000000 - i * 600 : 0;
            data.InsertLocalGame(r);
        }
        data.Close();
    }
    void mergePages()
    {
        std::vector<GameInfoRecord> page(kPageSize);
        for (int p = 0; p < kPurchasedPages; ++p) {
            for (int i = 0; i < kPageSize; ++i) {
                std::memset(&page[i], 0, sizeof page[i]);
                page[i].gameID = 100000 + p * kPageSize + i;
                std::swprintf(page[i].gameName, 256, L"购买的游戏 %d", p * kPageSize + i);
            }
            core->OnParsePurchaseGames(page.data(), kPageSize);
        }
    }
    FakeCore registry;
    TvrDataManager::CDataManager data;
    std::unique_ptr<CMainWndCore> core;
    std::string userName;
};

Folders& TheFolders()
{
    static Folders folders;
    return folders;
}

void BM_LoadUserGames(benchmark::State& state)
{
    TheFolders();
    Session session("bench-load");
    session.storeLocalGames();
    double heap = 0;
    for (auto _ : state) {
        session.core->LoadUserGames();
        state.PauseTiming();
        heap = HeapMiB();
        session.core->UninitUserData();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLocalGames);
    state.counters["heap_MiB"] = heap;
}
BENCHMARK(BM_LoadUserGames)->Unit(benchmark::kMillisecond);

void BM_MergePurchasedPages(benchmark::State& state)
{
    TheFolders();
    const bool stored = state.range(0) == 1;
    int round = 0;
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A user of its own per round for first logins; one user throughout otherwise.
        const std::string user = stored ? "bench-merge-again" : "bench-merge-" + std::to_string(round++);
        auto session = std::make_unique<Session>(user.c_str());
        session->core->LoadUserGames();
        if (stored && round++ == 0) {
            session->mergePages();
            session->core->UninitUserData();
            session->core->LoadUserGames();
        }
        state.ResumeTiming();
        session->mergePages();
        state.PauseTiming();
        heap = HeapMiB();
        session->core->UninitUserData();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPurchasedPages * kPageSize);
    state.counters["heap_MiB"] = heap;
}
BENCHMARK(BM_MergePurchasedPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LogoutWriteBack(benchmark::State& state)
{
    TheFolders();
    Session session("bench-logout");
    session.storeLocalGames();
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.core->LoadUserGames();
        session.mergePages();
        heap = HeapMiB();
        state.ResumeTiming();
        session.core->UninitUserData();
    }
    state.SetItemsProcessed(state.iterations() * (kLocalGames + kPurchasedPages * kPageSize));
    state.counters["heap_MiB"] = heap;
}
BENCHMARK(BM_LogoutWriteBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
