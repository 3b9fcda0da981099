// The main frame on the offscreen platform with the real skin archive.
//
// BM_FrameShown: the frame object made, its window built from
// "MainWnd\MainWnd.xml", centred, shown and painted once (goal: well under
// 0.5 s of the client's start-up).
// BM_PurchasedTilesInPages: 5,000 purchased games arrive in pages of 50; each
// page's tiles are built (tile layout, names, view of the record) and the loop
// runs once, so the game area is redrawn once per page. Counter heap_MiB: the
// heap in use with every tile built.
//
// BM_LibraryInWindows: the same games (500 or 5,000) in the real game manager
// as the frame keeps it, which builds only the tiles in view: after each page
// the frame's call for the rows of a 700-pixel view (6 rows of 3 with the
// margin). Counters heap_MiB (records, the window's tiles and the frame) and
// tiles (built at the end).
//
// BM_PicturedLibraryScroll: 5,000 purchased games, each with its own 240 x 110
// picture, in the real game manager, with the real resource manager (its cache
// filled beforehand, as after an earlier session) and the frame shown on its
// purchased games: the window of 6 rows of 3 moves from the top to the end and
// back, each step waiting until the window's pictures are drawn. Counters
// top_MiB, end_MiB, back_MiB (heap in use at the top, at the end, at the top
// again) and growth_MiB (back - top); the goal, growth within 20 MiB, fails
// the run when it is missed. Each repetition ends its frame, game manager and
// resource manager whole (EndFrame), so repetitions in one process start from
// the same heap.
//
// The game manager of BM_PurchasedTilesInPages is a lean stand-in holding the
// records in a map.
#include <benchmark/benchmark.h>

#include "CMainFrame.h"
#include "CMainFrameWnd.h"
#include "IAppCore.h"
#include "IRcMgr.h"
#include "RcFileName.h"
#include "comm/HashHelper.h"
#include "StandInService.h"
#include "library/CFrameGameManager.h"
#include "mainframe/GameTile.h"

#include "duilib/UIlib.h"

#include <QApplication>
#include <QImage>

#include <malloc.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

double HeapMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// Ends a frame as the client does. Its window object goes with deleteLater,
// whose deletion waits for a pass of an event loop; the benchmarks only pump
// events and never run one, so the deletions run here. Without them every
// frame's window, with its backing store of the window's pixels (3 MiB for the
// pictured library's), stayed to the end of the process, and each repetition
// started that much higher.
void EndFrame(std::unique_ptr<CMainFrame>& frame) {
    frame->DestroyWindow();
    frame.reset();
    Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class LeanGames : public IFrameGameManager {
public:
    IFrameGameTile* FindItemByControl(DuiLib::CControlUI*) override { return nullptr; }
    int GetListSize(GameListKind kind) override { return kind == GAME_LIST_PURCHASED ? static_cast<int>(records.size()) : 0; }
    int CountUninstalledGames() override { return static_cast<int>(records.size()); }
    void FilterPurchaseItems(bool) override {}
    void CreateWaitingTiles() override {}
    void DownloadAll() override {}
    void PauseAll() override {}
    bool GetPurchaseGame(int64_t id, PurchasedGameRecord& r) override {
        auto it = records.find(id);
        if (it == records.end()) return false;
        r = *it->second;
        return true;
    }
    bool GetLocalGameRecord(const std::string&, LocalGameRecord&) override { return false; }
    void SetGameStatus(int64_t, int) override {}
    void SetLocalStatus(const std::string&, int) override {}
    void SetDownloadStartTime(int64_t, int64_t) override {}
    void SetSeedPath(int64_t, const std::string&) override {}
    void SetDownloadFolder(int64_t, const std::string&) override {}
    void SetInstallFolder(int64_t, const std::string&) override {}
    void LaunchGame(IFrameGameTile*) override {}
    void StartDownload(int64_t) override {}
    void PauseDownload(int64_t) override {}
    void ResumeDownload(int64_t) override {}
    void DeleteDownload(int64_t) override {}
    std::map<int64_t, std::unique_ptr<PurchasedGameRecord>> records;
};

void BM_FrameShown(benchmark::State& state) {
    for (auto _ : state) {
        auto frame = std::make_unique<CMainFrame>(nullptr, FrameDialogFactories{});
        if (!frame->Create(L"托瓦伦", 800, 572)) {
            state.SkipWithError("the frame could not be made");
            return;
        }
        frame->CenterWindow();
        frame->Show(true, true);
        DuiLib::UpdateWindow(frame->Handle());
        Pump();
        state.PauseTiming();
        EndFrame(frame);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrameShown)->Unit(benchmark::kMillisecond);

// The frame's window for the tiles of context (its frame, clock and user
// name set); null, and the benchmark skipped, when it cannot be made.
std::unique_ptr<CMainFrame> MakeFrame(benchmark::State& state, GameTileContext& context) {
    auto frame = std::make_unique<CMainFrame>(nullptr, FrameDialogFactories{});
    if (!frame->Create(L"托瓦伦", 800, 572)) {
        state.SkipWithError("the frame could not be made");
        return nullptr;
    }
    frame->Show(true, false);  // shown, as the service shows it
    context.frame = frame->Window();
    context.now = [] { return int64_t{1800000000}; };
    context.userName = [] { return std::wstring(L"bench"); };
    return frame;
}

void BM_PurchasedTilesInPages(benchmark::State& state) {
    const int games = static_cast<int>(state.range(0));
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = HeapMiB();
        auto context = std::make_shared<GameTileContext>();
        auto frame = MakeFrame(state, *context);
        if (!frame) return;
        LeanGames lean;
        context->games = &lean;
        std::vector<std::unique_ptr<CGameItemPurchase>> tiles;
        tiles.reserve(games);
        state.ResumeTiming();
        for (int first = 0; first < games; first += 50) {
            for (int id = first; id < first + 50 && id < games; ++id) {
                auto record = std::make_unique<PurchasedGameRecord>();
                record->info.gameID = id + 1;
                std::swprintf(record->info.gameName, 256, L"Game %d", id + 1);
                record->status = id % 9;
                lean.records[id + 1] = std::move(record);
                auto tile = std::make_unique<CGameItemPurchase>(context, GAME_LIST_PURCHASED, id + 1);
                tile->CreateItemUI();
                tile->UpdateItemUI();
                tiles.push_back(std::move(tile));
            }
            Pump();  // the page's one redraw of the game area
        }
        state.PauseTiming();
        heap = HeapMiB() - before;
        tiles.clear();
        EndFrame(frame);
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heap;
}
BENCHMARK(BM_PurchasedTilesInPages)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The game manager's host in a signed-in period without services: posted work
// waits for the page's pass of the loop.
class BenchHost : public IGameHost {
public:
    IAPP_interface::IAppCore* AppCore() override { return nullptr; }
    bool OnUiThread() override { return true; }
    void PostWork(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    void PostFrame(uint32_t, intptr_t, intptr_t) override {}
    void RefreshGameArea() override {}
    std::wstring SessionId() override { return L"sess"; }
    std::wstring UserName() override { return L"bench"; }
    std::wstring UserId() override { return L"1"; }
    void ReportPlayTime(const std::wstring&, int64_t, int64_t, int64_t) override {}
    void AddRecentPurchase(const GameInfoRecord&) override {}
    void ReportAction(int, const std::string&, const std::string&) override {}
    int64_t Now() override { return 1800000000; }
    void Run() {
        while (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.pop_front();
            work();
        }
    }

private:
    std::deque<std::function<void()>> m_work;
};

void BM_LibraryInWindows(benchmark::State& state) {
    const int games = static_cast<int>(state.range(0));
    constexpr int kViewTiles = 6 * 3;
    double heap = 0;
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = HeapMiB();
        auto context = std::make_shared<GameTileContext>();
        auto frame = MakeFrame(state, *context);
        if (!frame) return;
        BenchHost host;
        CGameTileFactory factory(context);
        auto manager = std::make_unique<CFrameGameManager>(host, factory);
        context->games = manager.get();
        auto record = std::make_unique<PurchasedGameRecord>();
        state.ResumeTiming();
        for (int first = 0; first < games; first += 50) {
            for (int id = first; id < first + 50 && id < games; ++id) {
                *record = PurchasedGameRecord();
                record->info.gameID = id + 1;
                std::swprintf(record->info.gameName, 256, L"Game %d", id + 1);
                record->status = id % 9 == GAME_STATUS_DOWNLOADING ? GAME_STATUS_PAUSED : id % 9;
                manager->AddPurchaseGame(GAME_LIST_PURCHASED, *record);
            }
            host.Run();
            built = static_cast<int>(manager->ShowTiles(GAME_LIST_PURCHASED, 0, kViewTiles)->views.size());
            Pump();  // the page's one redraw of the game area
        }
        state.PauseTiming();
        heap = HeapMiB() - before;
        manager.reset();
        EndFrame(frame);
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heap;
    state.counters["tiles"] = built;
}
BENCHMARK(BM_LibraryInWindows)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// An application core that offers the resource manager, as the tiles look it up.
class PictureCore : public IAPP_interface::IAppCore {
public:
    explicit PictureCore(RcMgr::IRcMgr* resources) : m_resources(resources) {}
    void* RegisterInterface(const wchar_t*, void*) override { return nullptr; }
    int UnregisterInterface(void*) override { return -1; }
    int QueryInterface(const wchar_t* name, void** out) override {
        if (!out || std::wstring(name ? name : L"") != L"call_tvrrccore") return -1;
        *out = m_resources;
        return 0;
    }
    int SendEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return 0; }
    int PostEvent(uint32_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t) override { return 0; }

private:
    RcMgr::IRcMgr* m_resources;
};

std::wstring PictureAddress(int id) { return L"http://127.0.0.1:9/pictures/game" + std::to_wstring(id) + L".png"; }

// The pictures of games 1..games in the cache folder under root, each its own
// (a colour from its id), as an earlier session left them.
bool FillPictureCache(const std::filesystem::path& root, int games) {
    const std::wstring folder = root.wstring() + L"/image/";
    std::filesystem::create_directories(folder);
    for (int id = 1; id <= games; ++id) {
        const std::wstring url = PictureAddress(id);
        const RcMgr::RcFileName file =
            RcMgr::makeRcFileName(HashHelper::UnsignedHashCode(url.c_str()), url, folder, RcMgr::RC_TYPE_IMAGE);
        QImage picture(240, 110, QImage::Format_RGB32);
        picture.fill(QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (static_cast<unsigned>(id) * 2654435761u >> 8))));
        if (!picture.save(QString::fromStdWString(file.fullPath), "png")) return false;
    }
    return true;
}

// A tile's view shows its game's picture (no longer the default background).
bool ShowsItsPicture(const void* view) {
    auto* tile = static_cast<DuiLib::CContainerUI*>(const_cast<void*>(view));
    DuiLib::CControlUI* picture = tile ? tile->GetItemAt(1) : nullptr;
    return picture && std::wstring(picture->GetBkImage()).find(L"gamepic_bk") == std::wstring::npos;
}

void BM_PicturedLibraryScroll(benchmark::State& state) {
    constexpr int kGames = 5000;
    char pattern[] = "/tmp/tvr-bench-pictures-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root(pattern);
    if (!FillPictureCache(root, kGames)) {
        state.SkipWithError("the pictures could not be written");
        return;
    }
    double top = 0, end = 0, back = 0;
    int tiles = 0;
    for (auto _ : state) {
        std::unique_ptr<RcMgr::IRcMgr> resources(RcMgr::CRcManagerFactory::createNewRcManagerInstance(nullptr));
        resources->SetCachePath(root.wstring() + L"/");
        PictureCore core(resources.get());
        // A signed-in service whose game library is the real game manager.
        frametest::StandInService service;
        service.app = &core;
        service.login = true;
        auto frame = std::make_unique<CMainFrame>(&service, FrameDialogFactories{});
        if (!frame->Create(L"托瓦伦", 1100, 700)) {
            state.SkipWithError("the frame could not be made");
            return;
        }
        frame->Show(true, false);
        service.frame = frame.get();
        auto context = std::make_shared<GameTileContext>();
        context->frame = frame->Window();
        context->core = &core;
        context->now = [] { return int64_t{1800000000}; };
        context->userName = [] { return std::wstring(L"bench"); };
        BenchHost host;
        CGameTileFactory factory(context);
        auto manager = std::make_shared<CFrameGameManager>(host, factory);
        context->games = manager.get();
        service.games = manager;
        frame->Show(true, true);
        CMainFrameWnd* wnd = frame->Window();
        auto record = std::make_unique<PurchasedGameRecord>();
        for (int id = 1; id <= kGames; ++id) {
            *record = PurchasedGameRecord();
            record->info.gameID = id;
            std::swprintf(record->info.gameName, 256, L"Game %d", id);
            std::wcsncpy(record->info.gameLogo, PictureAddress(id).c_str(), 511);
            record->status = GAME_STATUS_INSTALLED;
            manager->AddPurchaseGame(GAME_LIST_PURCHASED, *record);
        }
        host.Run();
        wnd->SelectTab(L"purchasegame");
        Pump();
        DuiLib::CContainerUI* list = wnd->GameList(GAME_LIST_PURCHASED);
        auto* area = static_cast<DuiLib::CContainerUI*>(
            wnd->GetPaintManager().FindControl(L"gamelayout")->GetInterface(L"Container"));
        // The view at y, its tiles built by the frame, their pictures arrived and drawn.
        auto scrollTo = [&](int y) {
            area->SetScrollPos(DuiLib::SIZE{0, y});
            for (int pass = 0; pass < 20000; ++pass) {
                host.Run();
                resources->ProcessQueue();
                Pump();
                bool shown = list->GetCount() > 0;
                for (int i = 0; shown && i < list->GetCount(); ++i) shown = ShowsItsPicture(list->GetItemAt(i));
                if (shown) break;
            }
            DuiLib::UpdateWindow(frame->Handle());
            Pump();
        };
        scrollTo(0);
        top = HeapMiB();
        const int range = area->GetScrollRange().cy;
        for (int y = 1020; y < range; y += 1020) scrollTo(y);
        scrollTo(range);
        end = HeapMiB();
        for (int y = range - 1020; y > 0; y -= 1020) scrollTo(y);
        scrollTo(0);
        back = HeapMiB();
        tiles = list->GetCount();
        state.PauseTiming();
        manager.reset();
        service.games.reset();
        EndFrame(frame);
        resources.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(root);
    state.counters["top_MiB"] = top;
    state.counters["end_MiB"] = end;
    state.counters["back_MiB"] = back;
    state.counters["growth_MiB"] = back - top;
    state.counters["tiles"] = tiles;
    if (back - top > 20.0) state.SkipWithError("the frame's memory grew by more than 20 MiB scrolling to the end and back");
}
BENCHMARK(BM_PicturedLibraryScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char arg0[] = "bench_mainframe";
    char* qargv[] = {arg0, nullptr};
    QApplication app(qargc, qargv);
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString::FromUtf8(std::string(TVR_BENCH_BIN_DIR) + "/skin/"));
    if (!DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui")) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
