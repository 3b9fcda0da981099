/*
 * Holds the session's game records: local games keyed by program path and purchased games by id in
 * compact form. It also holds four tile lists over those records, each under its own lock, always
 * taken after the record lock when both are needed. Records change on any thread; tiles, the data
 * service and the frame are reached through OnUi on the user-interface thread. A list can be
 * windowed: ShowTiles sets a range of its shown order, and BuildWindow builds or removes views to
 * match. Init makes the launch queue and the download manager, and launches become CGameTasks that
 * StartTask keeps until ReapTasks.
 */
#include "library/CGameManager.h"

#include "CGameTask.h"
#include "CGameTaskMgr.h"
#include "IDataInteraction.h"
#include "LibraryLog.h"
#include "library/CDownloadMgr.h"
#include "library/CRegistryOperate.h"
#include "mainwnd/MainFrameMessages.h"
#include "process/GameProcess.h"
#include "util/StringEncoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_set>
#include <sys/stat.h>

namespace {

// DataService passes this name to QueryInterface. A missing core or a non-zero result gives null.
constexpr const wchar_t* kDataService = L"call_tvrDataManager";

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Copies text into a 256-byte field, cut at a UTF-8 character boundary so that
// the field always holds a whole text and its terminator.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text)
{
    size_t length = std::min(text.size(), N - 1);
    // Example: with 300 bytes of text and N = 256, length starts at 255. If byte 255 is a UTF-8
    // continuation byte (10xxxxxx), length steps back until the cut character is dropped whole. A
    // text that fits is never trimmed.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    // The rest of the field is zeroed, so no part of an older, longer text stays behind.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), length);
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    // Only a regular file counts. A folder, a missing path or an empty path gives false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string JoinFile(std::string folder, const std::string& name)
{
    // An empty folder gives an empty path, which FileExists then rejects.
    if (folder.empty())
        return std::string();
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

// A program inside a folder: name must be one file-name component naming a
// regular file there (no link out of the folder); the owner may then execute it.
std::string CheckedProgram(const std::string& folder, const std::string& name)
{
    // The folder must be absolute. Refusing '/', "." and ".." keeps the path exactly one level
    // inside the folder.
    if (folder.empty() || folder[0] != '/' || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return std::string();
    const std::string path = JoinFile(folder, name);
    struct stat st{};
    // lstat does not follow a link, so a link is not a regular file here and is refused.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    if (!(st.st_mode & S_IXUSR))
        ::chmod(path.c_str(), st.st_mode | S_IXUSR);
    return path;
}

// Statuses of games the download view of the purchased list shows.
bool NotInstalled(int32_t status)
{
    return status == GAME_STATUS_NOT_DOWNLOADED || status == GAME_STATUS_QUEUED || status == GAME_STATUS_DOWNLOADING ||
           status == GAME_STATUS_PAUSED;
}

wchar_t* TipText(const wchar_t* format, const std::wstring& name)
{
    // The text goes to the frame as a pointer in wParam of WM_MAINFRAME_SHOW_TIP.
    auto* text = new wchar_t[256];
    std::swprintf(text, 256, format, name.c_str());
    // Terminated here as well as by swprintf, so a name that does not fit still leaves a
    // terminated text.
    text[255] = L'\0';
    return text;
}

}  // namespace

// NUL and every code of 127 or above count. Example: L"a\x7f" gives true; L"abc" gives false.
bool HasNonAsciiChar(const std::wstring& text)
{
    for (wchar_t c : text)
        if (c == 0 || static_cast<uint32_t>(c) >= 127)
            return true;
    return false;
}

CGameManager::CGameManager(IGameHost& host, IGameTileFactory& tiles) : m_host(host), m_tiles(tiles) {}

CGameManager::~CGameManager()
{
    // Unload: the queue first, so that no launch starts behind the reaping;
    // then the watches stop without reports; the games go on running.
    ReleaseWorkers();
    // ReapTasks(true) stops and takes out every task, finished or not.
    ReapTasks(true);
    for (auto& list : m_lists)
        for (auto& tile : list)
            tile->RemoveItemUI();
}

// Runs the work at once on the user-interface thread. From any other thread it is posted, and
// dropped if m_life's owner is gone when it runs.
void CGameManager::OnUi(std::function<void()> work)
{
    if (m_host.OnUiThread()) {
        work();
        return;
    }
    std::weak_ptr<char> life = m_life;
    m_host.PostWork([life, work = std::move(work)] {
        if (life.lock())
            work();
    });
}

IDataInteraction* CGameManager::DataService()
{
    void* found = nullptr;
    IAPP_interface::IAppCore* core = m_host.AppCore();
    if (!core || core->QueryInterface(kDataService, &found) != 0)
        return nullptr;
    return static_cast<IDataInteraction*>(found);
}

// --- workers ------------------------------------------------------------------

void CGameManager::Init()
{
    // Makes each worker only once. The queue's callback captures this, so ReleaseWorkers, which
    // the destructor calls first, drops the queue before the manager goes.
    Util::Lock hold(m_workerLock);
    if (!m_pTaskMgr)
        m_pTaskMgr = std::make_shared<CGameTaskMgr>([this](std::unique_ptr<CGameTask> task) { StartTask(std::move(task)); });
    if (!m_pDownloadMgr)
        m_pDownloadMgr = std::make_shared<CDownloadMgr>(*this);
}

void CGameManager::ReleaseWorkers()
{
    std::shared_ptr<CGameTaskMgr> tasks;
    std::shared_ptr<CDownloadMgr> downloads;
    {
        Util::Lock hold(m_workerLock);
        // Swapped out under the lock. The locals destroy the workers after the lock is released,
        // so their destructors never run while m_workerLock is held.
        tasks.swap(m_pTaskMgr);
        downloads.swap(m_pDownloadMgr);
    }
    // The queue's thread ends here; running games keep their watches (logout).
}

// The copy keeps the download manager alive while the caller uses it, even if ReleaseWorkers runs
// meanwhile.
std::shared_ptr<CDownloadMgr> CGameManager::DownloadMgr() const
{
    Util::Lock hold(m_workerLock);
    return m_pDownloadMgr;
}

void CGameManager::BindDownloadProgress(ITvrDownloadMgr& downloads)
{
    // Unbinding must name the same receiver. After ReleaseWorkers there is none, so Unbind then
    // does nothing.
    if (auto receiver = DownloadMgr())
        downloads.OnDownloadInfoUpdate += Util::MakeDelegate(receiver.get(), &CDownloadMgr::OnDownloadInfoUpdate);
}

void CGameManager::UnbindDownloadProgress(ITvrDownloadMgr& downloads)
{
    if (auto receiver = DownloadMgr())
        downloads.OnDownloadInfoUpdate -= Util::MakeDelegate(receiver.get(), &CDownloadMgr::OnDownloadInfoUpdate);
}

// --- records and tiles -----------------------------------------------------------

bool CGameManager::AddLocalGame(GameListKind kind, const LocalGameRecord& record)
{
    const std::string key = Text(record.exepath, sizeof record.exepath);
    {
        Util::Lock hold(m_localLock);
        // emplace keeps a record already stored under this key.
        m_localGames.emplace(key, record);
    }
    if (HasLocalItem(kind, key))
        return false;
    std::unique_ptr<IGameTile> tile = m_tiles.MakeLocalTile(kind, key);
    if (!tile)
        return false;
    IGameTile* raw = tile.get();
    // A windowed local list gets no view here; ShowAddedTile builds it if its place falls inside
    // the window.
    if (IsLocalKind(kind) && m_windows[kind].active) {
        {
            Util::Lock hold(m_listLock[kind]);
            m_lists[kind].push_back(std::move(tile));
        }
        ShowAddedTile(kind);
        return true;
    }
    // Before the frame's window exists a tile has no view yet: it is listed all
    // the same and gets its view from CreateWaitingTiles.
    const bool shown = tile->CreateItemUI();
    if (IsLocalKind(kind)) {
        Util::Lock hold(m_listLock[kind]);
        m_lists[kind].push_back(std::move(tile));
    } else if (!shown) {
        return false;
    }
    if (shown)
        raw->UpdateItemUI();
    return true;
}

bool CGameManager::AddPurchaseGame(GameListKind kind, const PurchasedGameRecord& record)
{
    // A launch here adds its game to the recent list through the main window's
    // core: that game is the session's, not a page's.
    return AddPurchase(kind, record, m_launchAdding);
}

bool CGameManager::AddSessionPurchaseGame(GameListKind kind, const PurchasedGameRecord& record)
{
    return AddPurchase(kind, record, true);
}

bool CGameManager::AddPurchase(GameListKind kind, const PurchasedGameRecord& record, bool first)
{
    const int64_t gameId = record.info.gameID;
    bool requeue = false, restart = false;
    {
        Util::Lock hold(m_purchaseLock);
        // try_emplace keeps the first record stored for an id. Only a record stored now and marked
        // as downloading restarts the download (it has a seed and a folder) or asks for its seed
        // again.
        const bool stored = m_purchasedGames.try_emplace(gameId, record).second;
        if (stored && record.status == GAME_STATUS_DOWNLOADING) {
            if (record.torrent[0] && record.savepath[0])
                restart = true;
            else
                requeue = true;
        }
    }
    if (restart)
        if (auto downloads = DownloadMgr())
            downloads->StartDownload(gameId);
    if (HasPurchaseItem(kind, gameId))
        return false;
    std::unique_ptr<IGameTile> tile = m_tiles.MakePurchaseTile(kind, gameId);
    if (!tile)
        return false;
    IGameTile* raw = tile.get();
    const bool windowed = IsPurchaseKind(kind) && m_windows[kind].active;
    const bool shown = !windowed && tile->CreateItemUI();  // no view yet: see AddLocalGame
    if (IsPurchaseKind(kind)) {
        Util::Lock hold(m_listLock[kind]);
        // Launch-added and session games go to the front; a page's games go to the end, in the
        // order they arrive.
        m_lists[kind].insert(first ? m_lists[kind].begin() : m_lists[kind].end(), std::move(tile));
    } else if (!shown) {
        return false;
    }
    // Requeued after the tile is listed, so the tile refresh of SetGameStatus finds it.
    if (requeue) {
        SetGameStatus(gameId, GAME_STATUS_QUEUED);
        if (auto downloads = DownloadMgr())
            downloads->OpenDownLoadGame(gameId);
    }
    if (windowed)
        ShowAddedTile(kind);
    else if (shown)
        raw->UpdateItemUI();
    return true;
}

void CGameManager::ShowAddedTile(int kind)
{
    // The new game gets a view when its place is in the window (a local or
    // session game at the top pushes the window's games on by one; a page's
    // game below them); the frame lays its lists out again once for all games
    // added in this pass of the loop.
    ApplyWindow(kind);
    // Many games added in one pass of the loop ask for a single RefreshGameArea; the posted work
    // clears the flag before it refreshes.
    if (m_refreshAsked)
        return;
    m_refreshAsked = true;
    std::weak_ptr<char> life = m_life;
    m_host.PostWork([this, life] {
        if (!life.lock())
            return;
        m_refreshAsked = false;
        m_host.RefreshGameArea();
    });
}

void CGameManager::EnableTileWindows()
{
    for (TileWindow& window : m_windows)
        window.active = true;
}

std::vector<IGameTile*> CGameManager::ShownOrder(int kind)
{
    std::vector<IGameTile*> order;
    // With the filter on, the purchased list shows only games that are not installed. A tile with
    // no record is left out.
    const bool filtered = kind == GAME_LIST_PURCHASED && !m_showAllPurchased;
    // The record lock first, then the list lock, the order that every method holding both keeps.
    Util::Lock map(m_purchaseLock);
    Util::Lock list(m_listLock[kind]);
    order.reserve(m_lists[kind].size());
    auto take = [&](const std::unique_ptr<IGameTile>& tile) {
        if (filtered) {
            auto record = m_purchasedGames.find(tile->GetGameId());
            if (record == m_purchasedGames.end() || !NotInstalled(record->second.header.status))
                return;
        }
        order.push_back(tile.get());
    };
    // Purchased lists are kept in shown order (AddPurchase); local games show
    // the one added last first.
    if (IsPurchaseKind(kind))
        std::for_each(m_lists[kind].begin(), m_lists[kind].end(), take);
    else
        std::for_each(m_lists[kind].rbegin(), m_lists[kind].rend(), take);
    return order;
}

ShownGameTiles CGameManager::ApplyWindow(int kind)
{
    // A view built here may bring the frame back for the window (its list laid
    // out at once): that inner call builds nothing and tells what is built so
    // far; the outer one finishes.
    if (m_applyingWindow) {
        ShownGameTiles shown;
        const std::vector<IGameTile*> order = ShownOrder(kind);
        shown.shown = static_cast<int>(order.size());
        for (IGameTile* tile : order)
            if (const void* view = tile->GetItemUI())
                shown.views.push_back(view);
        return shown;
    }
    m_applyingWindow = true;
    ShownGameTiles shown = BuildWindow(kind);
    m_applyingWindow = false;
    return shown;
}

ShownGameTiles CGameManager::BuildWindow(int kind)
{
    const std::vector<IGameTile*> order = ShownOrder(kind);
    const TileWindow window = m_windows[kind];
    // Example: 10 shown games with first 8 and count 5 give the range 8..10. With first 12 the
    // range is 10..10 and no view is built.
    const size_t begin = std::min(order.size(), static_cast<size_t>(std::max(0, window.first)));
    const size_t end = std::min(order.size(), begin + static_cast<size_t>(std::max(0, window.count)));
    const std::unordered_set<IGameTile*> inWindow(order.begin() + begin, order.begin() + end);
    std::vector<IGameTile*> built;
    {
        Util::Lock list(m_listLock[kind]);
        for (auto& tile : m_lists[kind])
            if (tile->GetItemUI() && !inWindow.count(tile.get()))
                built.push_back(tile.get());
    }
    // Views go outside the locks, as AddPurchaseGame builds them; the ones that
    // left the window first, so that the list never holds more than its window.
    for (IGameTile* tile : built)
        tile->RemoveItemUI();
    ShownGameTiles shown;
    shown.shown = static_cast<int>(order.size());
    for (size_t i = begin; i < end; ++i) {
        IGameTile* tile = order[i];
        // Only a tile without a view gets one, and only a view built now is updated.
        if (!tile->GetItemUI() && tile->CreateItemUI())
            tile->UpdateItemUI();
        if (const void* view = tile->GetItemUI())
            shown.views.push_back(view);
    }
    return shown;
}

ShownGameTiles CGameManager::ShowTiles(int kind, int first, int count)
{
    // Kinds outside 0..3 give an empty result. Negative first and count are clamped to 0, and
    // setting them marks the list as windowed.
    if (kind < 0 || kind > 3)
        return {};
    m_windows[kind] = TileWindow{true, std::max(0, first), std::max(0, count)};
    return ApplyWindow(kind);
}

void CGameManager::CreateWaitingTiles()
{
    std::vector<IGameTile*> waiting;
    // Windowed lists build through their window. Every other list builds a view for each tile that
    // lacks one.
    for (int kind = 0; kind < 4; ++kind) {
        if (m_windows[kind].active) {
            ApplyWindow(kind);
            continue;
        }
        Util::Lock hold(m_listLock[kind]);
        for (auto& tile : m_lists[kind])
            if (!tile->GetItemUI())
                waiting.push_back(tile.get());
    }
    // Outside the list locks, as AddPurchaseGame builds views; tiles leave the
    // lists only on this thread.
    for (IGameTile* tile : waiting)
        if (tile->CreateItemUI())
            tile->UpdateItemUI();
}

bool CGameManager::UpdatePurchaseGame(const PurchasedGameRecord& record)
{
    Util::Lock hold(m_purchaseLock);
    auto it = m_purchasedGames.find(record.info.gameID);
    // Only a known game changes; true is given back even for an unknown id.
    if (it != m_purchasedGames.end())
        it->second.Assign(record);
    return true;
}

bool CGameManager::GetLocalGame(const std::string& exepath, LocalGameRecord& out)
{
    Util::Lock hold(m_localLock);
    auto it = m_localGames.find(exepath);
    if (it == m_localGames.end())
        return false;
    out = it->second;
    return true;
}

bool CGameManager::GetPurchaseGame(int64_t gameId, PurchasedGameRecord& out)
{
    Util::Lock hold(m_purchaseLock);
    auto it = m_purchasedGames.find(gameId);
    if (it == m_purchasedGames.end())
        return false;
    // Expands the compact record into the full one the caller passes.
    it->second.CopyTo(out);
    return true;
}

void CGameManager::ReplaceLocalGame(const LocalGameRecord& record, const std::string& oldKey)
{
    const std::string newKey = Text(record.exepath, sizeof record.exepath);
    {
        Util::Lock hold(m_localLock);
        // An old key that is not found changes nothing. A record already under the new key is
        // overwritten.
        auto it = m_localGames.find(oldKey);
        if (it == m_localGames.end())
            return;
        m_localGames.erase(it);
        m_localGames[newKey] = record;
        // The record lock stays held while each list lock is taken, in the same order as
        // ShownOrder.
        for (int kind : {GAME_LIST_LOCAL, GAME_LIST_RECENT_LOCAL}) {
            Util::Lock list(m_listLock[kind]);
            for (auto& tile : m_lists[kind])
                if (tile->GetGameKey() == oldKey)
                    tile->SetGameKey(newKey);
        }
    }
    RefreshLocalItems(newKey);
}

template <class F>
void CGameManager::ChangeLocal(const std::string& key, F change, bool refresh)
{
    {
        Util::Lock hold(m_localLock);
        auto it = m_localGames.find(key);
        if (it == m_localGames.end())
            return;
        // The change runs under the record lock; the refresh is posted only after the lock is
        // released.
        change(it->second);
    }
    if (refresh)
        OnUi([this, key] { RefreshLocalItems(key); });
}

void CGameManager::SetLocalStatus(const std::string& key, int32_t status)
{
    ChangeLocal(key, [&](LocalGameRecord& r) { r.status = status; }, true);
}
void CGameManager::SetLocalName(const std::string& key, const std::string& name)
{
    ChangeLocal(key, [&](LocalGameRecord& r) { CopyText(r.name, name); }, true);
}
void CGameManager::SetLocalImage(const std::string& key, const std::string& icon)
{
    ChangeLocal(key, [&](LocalGameRecord& r) { CopyText(r.icon, icon); }, true);
}
void CGameManager::SetLocalParams(const std::string& key, const std::string& command)
{
    ChangeLocal(key, [&](LocalGameRecord& r) { CopyText(r.command, command); }, true);
}
void CGameManager::SetLocalPlayTime(const std::string& key, int64_t time)
{
    ChangeLocal(key, [&](LocalGameRecord& r) { r.playtime = time; }, true);
}

template <class F>
void CGameManager::ChangePurchased(int64_t gameId, F change)
{
    Util::Lock hold(m_purchaseLock);
    auto it = m_purchasedGames.find(gameId);
    if (it != m_purchasedGames.end())
        change(it->second);
}

void CGameManager::SetGameStatus(int64_t gameId, int32_t status)
{
    bool found = false;
    ChangePurchased(gameId, [&](CompactGameRecord& r) {
        r.header.status = status;
        found = true;
    });
    if (!found)
        return;
    // Tiles, the data service and the frame belong to the user-interface thread;
    // the record written is the one current when the work runs.
    OnUi([this, gameId] {
        RefreshPurchaseItems(gameId);
        PurchasedGameRecord record;
        if (GetPurchaseGame(gameId, record))
            StoreGame(record);
        m_host.RefreshGameArea();
    });
}

void CGameManager::StoreGame(const PurchasedGameRecord& record)
{
    if (IDataInteraction* data = DataService())
        data->UpdatePurchaseGame(record.info.gameID, record);
}

void CGameManager::SetEngineFlag(int64_t gameId, bool inEngine)
{
    // These setters change the record only. Tiles and the data service see the change with the
    // next SetGameStatus, which stores the record as it is then.
    ChangePurchased(gameId, [&](CompactGameRecord& r) { r.header.inEngine = inEngine; });
}
void CGameManager::SetDownloadStartTime(int64_t gameId, int64_t time)
{
    ChangePurchased(gameId, [&](CompactGameRecord& r) { r.header.downloadtime = time; });
}
void CGameManager::SetSeedPath(int64_t gameId, const std::string& path)
{
    ChangePurchased(gameId, [&](CompactGameRecord& r) { CopyText(r.header.torrent, path); });
}
void CGameManager::SetDownloadFolder(int64_t gameId, const std::string& path)
{
    ChangePurchased(gameId, [&](CompactGameRecord& r) { CopyText(r.header.savepath, path); });
}
void CGameManager::SetInstallFolder(int64_t gameId, const std::string& path)
{
    ChangePurchased(gameId, [&](CompactGameRecord& r) { CopyText(r.header.installpath, path); });
}
void CGameManager::SetLastPlayTime(int64_t gameId, int64_t time)
{
    bool found = false;
    ChangePurchased(gameId, [&](CompactGameRecord& r) {
        r.gameTime = time;
        found = true;
    });
    if (found)
        OnUi([this, gameId] { RefreshPurchaseItems(gameId); });
}

int64_t CGameManager::FindGameIdBySeed(const std::string& seed)
{
    // A linear search. If two games share a seed path, the first in the map's iteration order
    // wins.
    if (seed.empty())
        return 0;
    Util::Lock hold(m_purchaseLock);
    for (const auto& [id, record] : m_purchasedGames)
        if (Text(record.header.torrent, sizeof record.header.torrent) == seed)
            return id;
    return 0;
}

int64_t CGameManager::FindNextQueuedDownload()
{
    Util::Lock hold(m_purchaseLock);
    for (const auto& [id, record] : m_purchasedGames)
        if (record.header.status == GAME_STATUS_QUEUED && record.header.torrent[0] && record.header.savepath[0])
            return id;
    return 0;
}

IGameTile* CGameManager::FindItemByControl(int tag, const void* control)
{
    if (tag < 0 || tag > 3 || !control)
        return nullptr;
    Util::Lock hold(m_listLock[tag]);
    // The control is only compared with each tile's view, never read.
    for (auto& tile : m_lists[tag])
        if (tile->GetItemUI() == control)
            return tile.get();
    return nullptr;
}

IGameTile* CGameManager::FindLocalItem(GameListKind kind, const std::string& exepath)
{
    if (!IsLocalKind(kind))
        return nullptr;
    Util::Lock hold(m_listLock[kind]);
    for (auto& tile : m_lists[kind])
        if (tile->GetGameKey() == exepath)
            return tile.get();
    return nullptr;
}

IGameTile* CGameManager::FindPurchaseItem(GameListKind kind, int64_t gameId)
{
    if (!IsPurchaseKind(kind))
        return nullptr;
    Util::Lock hold(m_listLock[kind]);
    for (auto& tile : m_lists[kind])
        if (tile->GetGameId() == gameId)
            return tile.get();
    return nullptr;
}

bool CGameManager::HasLocalItem(GameListKind kind, const std::string& exepath) { return FindLocalItem(kind, exepath); }
bool CGameManager::HasPurchaseItem(GameListKind kind, int64_t gameId) { return FindPurchaseItem(kind, gameId); }

void CGameManager::RefreshLocalItems(const std::string& exepath)
{
    for (GameListKind kind : {GAME_LIST_LOCAL, GAME_LIST_RECENT_LOCAL})
        if (IGameTile* tile = FindLocalItem(kind, exepath))
            tile->UpdateItemUI();
}

void CGameManager::RefreshPurchaseItems(int64_t gameId)
{
    for (GameListKind kind : {GAME_LIST_PURCHASED, GAME_LIST_RECENT_PURCHASED})
        if (IGameTile* tile = FindPurchaseItem(kind, gameId))
            tile->UpdateItemUI();
}

int CGameManager::GetListSize(int kind)
{
    if (kind < 0 || kind > 3)
        return 0;
    Util::Lock hold(m_listLock[kind]);
    // Counts every tile in the list, including those the purchased filter hides.
    return static_cast<int>(m_lists[kind].size());
}

int CGameManager::CountUninstalledGames()
{
    int count = 0;
    // Counts only games that have a tile in the purchased list.
    for (auto [id, status] : PurchasedListStatuses())
        if (NotInstalled(status))
            ++count;
    return count;
}

void CGameManager::FilterPurchaseItems(bool showAll)
{
    // With showAll false, a tile whose game has no record keeps its visibility.
    m_showAllPurchased = showAll;
    {
        Util::Lock map(m_purchaseLock);
        Util::Lock list(m_listLock[GAME_LIST_PURCHASED]);
        for (auto& tile : m_lists[GAME_LIST_PURCHASED]) {
            if (showAll) {
                tile->SetItemVisible(true);
                continue;
            }
            auto it = m_purchasedGames.find(tile->GetGameId());
            if (it != m_purchasedGames.end())
                tile->SetItemVisible(NotInstalled(it->second.header.status));
        }
    }
    // A windowed list builds the games the filter shows now (the frame puts
    // them in order when it lays its lists out after the filter).
    if (m_windows[GAME_LIST_PURCHASED].active)
        ApplyWindow(GAME_LIST_PURCHASED);
}

std::vector<std::pair<int64_t, int32_t>> CGameManager::PurchasedListStatuses()
{
    std::vector<std::pair<int64_t, int32_t>> games;
    Util::Lock map(m_purchaseLock);
    Util::Lock list(m_listLock[GAME_LIST_PURCHASED]);
    // A snapshot in list order, so callers act on it after the locks are released.
    for (auto& tile : m_lists[GAME_LIST_PURCHASED]) {
        auto it = m_purchasedGames.find(tile->GetGameId());
        if (it != m_purchasedGames.end())
            games.emplace_back(it->first, it->second.header.status);
    }
    return games;
}

void CGameManager::DownloadAll()
{
    // Decide under the locks, act after them: the actions take the locks again
    // and talk to services.
    const std::vector<std::pair<int64_t, int32_t>> games = PurchasedListStatuses();
    auto downloads = DownloadMgr();
    for (auto [id, status] : games) {
        // A game not yet downloaded is queued and asks for its seed; a paused game resumes. Every
        // other status is left as it is.
        if (status == GAME_STATUS_NOT_DOWNLOADED) {
            SetGameStatus(id, GAME_STATUS_QUEUED);
            if (downloads)
                downloads->OpenDownLoadGame(id);
        } else if (status == GAME_STATUS_PAUSED && downloads) {
            downloads->ResumeDownload(id);
        }
    }
}

void CGameManager::PauseAll()
{
    const std::vector<std::pair<int64_t, int32_t>> games = PurchasedListStatuses();
    auto downloads = DownloadMgr();
    for (auto [id, status] : games) {
        // Passes false so that pausing one game does not start the next queued one, which this
        // loop then pauses.
        if (status == GAME_STATUS_DOWNLOADING && downloads)
            downloads->StopDownload(id, false);
        else if (status == GAME_STATUS_QUEUED)
            SetGameStatus(id, GAME_STATUS_PAUSED);
    }
}

bool CGameManager::IsGameInstalled(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!GetPurchaseGame(gameId, record))
        return false;
    std::string folder;
    // With a registry path and key set, the registry's folder wins and is stored as the install
    // folder. A failed read leaves the folder empty, and the game counts as not installed.
    if (record.info.regPath[0] && record.info.regKey[0]) {
        std::wstring read;
        if (CRegistryOperate().ReadRegValue(record.info.regPath, record.info.regKey, read)) {
            folder = Util::StringEncoding::toUtf8(read);
            SetInstallFolder(gameId, folder);
        }
    } else {
        folder = Text(record.installpath, sizeof record.installpath);
    }
    if (folder.empty())
        return false;
    return FileExists(JoinFile(folder, Util::StringEncoding::toUtf8(record.info.exeName)));
}

void CGameManager::OnHotEnter(CHotContainer* container)
{
    if (container)
        HotEnter(container->GetTag(), container);
}

void CGameManager::HotEnter(int tag, const void* control)
{
    IGameTile* tile = FindItemByControl(tag, control);
    if (!tile)
        return;
    const GameListKind kind = tile->GetListKind();
    if (IsLocalKind(kind)) {
        const std::string key = tile->GetGameKey();
        LocalGameRecord record;
        // Only a local game whose record exists and whose program file is gone gets the tip.
        if (!GetLocalGame(key, record) || FileExists(key))
            return;
        // The same missing game is not reported twice in a row; another missing game resets this.
        if (key == m_lastMissingKey)
            return;
        m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_SHOW_TIP,
                         reinterpret_cast<intptr_t>(TipText(L"游戏 %ls 不存在了,请修改游戏属性.",
                                                            Util::StringEncoding::fromUtf8(Text(record.name, sizeof record.name)))),
                         0);
        m_lastMissingKey = key;
        return;
    }
    const int64_t gameId = tile->GetGameId();
    PurchasedGameRecord record;
    if (!GetPurchaseGame(gameId, record))
        return;
    const bool installed = IsGameInstalled(gameId);
    // A game already played counts as installed as well.
    const bool markedInstalled = record.status == GAME_STATUS_INSTALLED || record.status == GAME_STATUS_ACTIVE;
    if (installed && !markedInstalled) {
        SetGameStatus(gameId, GAME_STATUS_INSTALLED);
    } else if (!installed && markedInstalled) {
        // The game is reset to never downloaded, with its times and paths cleared, so that the
        // next download starts from a new seed.
        SetGameStatus(gameId, GAME_STATUS_NOT_DOWNLOADED);
        SetDownloadStartTime(gameId, 0);
        SetSeedPath(gameId, "");
        SetDownloadFolder(gameId, "");
        SetInstallFolder(gameId, "");
        m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_SHOW_TIP,
                         reinterpret_cast<intptr_t>(TipText(L"游戏 %ls 不存在了,请修重新下载.", record.info.quickName)), 0);
    }
}

void CGameManager::ClearLocalList(GameListKind kind)
{
    if (!IsLocalKind(kind))
        return;
    const GameListKind other = kind == GAME_LIST_LOCAL ? GAME_LIST_RECENT_LOCAL : GAME_LIST_LOCAL;
    IDataInteraction* data = DataService();
    // The other list's keys first: no two list locks are ever held together.
    std::set<std::string> inOther;
    {
        Util::Lock list(m_listLock[other]);
        for (auto& tile : m_lists[other])
            inOther.insert(tile->GetGameKey());
    }
    Util::Lock map(m_localLock);
    Util::Lock list(m_listLock[kind]);
    for (auto& tile : m_lists[kind]) {
        const std::string key = tile->GetGameKey();
        // A game still shown in the other list keeps its record. Otherwise a removed game is
        // deleted from the data service, every other game is written back to it, and then its
        // record is dropped.
        if (!inOther.count(key)) {
            auto it = m_localGames.find(key);
            if (it != m_localGames.end()) {
                if (data) {
                    if (it->second.status == GAME_STATUS_REMOVED)
                        data->DeleteLocalGame(key.c_str());
                    else
                        data->UpdateLocalGame(it->second.exepath, it->second);
                }
                m_localGames.erase(it);
            }
        }
        tile->RemoveItemUI();
    }
    m_lists[kind].clear();
}

void CGameManager::ClearPurchaseList(GameListKind kind)
{
    if (!IsPurchaseKind(kind))
        return;
    const GameListKind other = kind == GAME_LIST_PURCHASED ? GAME_LIST_RECENT_PURCHASED : GAME_LIST_PURCHASED;
    IDataInteraction* data = DataService();
    std::set<int64_t> inOther;
    {
        Util::Lock list(m_listLock[other]);
        for (auto& tile : m_lists[other])
            inOther.insert(tile->GetGameId());
    }
    // Made before the locks are taken and reused for every game written back.
    auto full = std::make_unique<PurchasedGameRecord>();  // one record's room for the write-backs
    Util::Lock map(m_purchaseLock);
    Util::Lock list(m_listLock[kind]);
    for (auto& tile : m_lists[kind]) {
        const int64_t id = tile->GetGameId();
        if (!inOther.count(id)) {
            auto it = m_purchasedGames.find(id);
            if (it != m_purchasedGames.end()) {
                if (data) {
                    it->second.CopyTo(*full);
                    data->UpdatePurchaseGame(id, *full);
                }
                m_purchasedGames.erase(it);
            }
        }
        tile->RemoveItemUI();
    }
    m_lists[kind].clear();
}

// --- launches ---------------------------------------------------------------------

bool CGameManager::LaunchPurchaseGame(GameListKind kind, int64_t gameId)
{
    return LaunchGame(FindPurchaseItem(kind, gameId));
}

bool CGameManager::LaunchLocalGame(const std::string& exepath)
{
    // The local list is searched first, then the recent list.
    IGameTile* tile = FindLocalItem(GAME_LIST_LOCAL, exepath);
    if (!tile)
        tile = FindLocalItem(GAME_LIST_RECENT_LOCAL, exepath);
    return LaunchGame(tile);
}

std::unique_ptr<CGameTask> CGameManager::MakeTask(IGameTile* tile)
{
    GameLaunch launch;
    launch.kind = tile->GetListKind();
    launch.userId = m_host.UserId();
    // A local game runs its own key as the program, with the record's command split into
    // arguments.
    if (IsLocalKind(launch.kind)) {
        launch.key = tile->GetGameKey();
        LocalGameRecord record;
        if (GetLocalGame(launch.key, record)) {
            launch.status = record.status;
            launch.program = launch.key;
            launch.args = Platform::GameProcess::SplitArguments(Text(record.command, sizeof record.command));
        }
    } else {
        launch.gameId = tile->GetGameId();
        PurchasedGameRecord record;
        if (GetPurchaseGame(launch.gameId, record)) {
            launch.status = record.status;
            // An active game runs its program from the install folder, and a game being installed
            // runs its set-up program from the download folder. Any other status, a missing record
            // or a failed CheckedProgram leaves the program empty.
            if (record.status == GAME_STATUS_ACTIVE)
                launch.program = CheckedProgram(Text(record.installpath, sizeof record.installpath),
                                                Util::StringEncoding::toUtf8(record.info.exeName));
            else if (record.status == GAME_STATUS_INSTALLING)
                launch.program = CheckedProgram(Text(record.savepath, sizeof record.savepath),
                                                Util::StringEncoding::toUtf8(record.info.setupName));
        }
    }
    return std::make_unique<CGameTask>(*this, std::move(launch));
}

bool CGameManager::LaunchGame(IGameTile* tile)
{
    if (!tile)
        return false;
    if (IsPurchaseKind(tile->GetListKind())) {
        const int64_t gameId = tile->GetGameId();
        PurchasedGameRecord record;
        if (GetPurchaseGame(gameId, record)) {
            // Every launch path of an installed game starts it as played here.
            if (record.status == GAME_STATUS_INSTALLED)
                SetGameStatus(gameId, GAME_STATUS_ACTIVE);
            // record is the copy read before the change, so both statuses still count here.
            if (tile->GetListKind() == GAME_LIST_PURCHASED &&
                (record.status == GAME_STATUS_INSTALLED || record.status == GAME_STATUS_ACTIVE)) {
                // The host comes back through AddPurchaseGame on this thread.
                m_launchAdding = true;
                m_host.AddRecentPurchase(record.info);
                m_launchAdding = false;
            }
        }
    }
    std::shared_ptr<CGameTaskMgr> queue;
    {
        Util::Lock hold(m_workerLock);
        queue = m_pTaskMgr;
    }
    if (!queue)
        return false;
    // With no queue (after ReleaseWorkers) false is given back, although any status change above
    // has already happened.
    queue->AddTask(MakeTask(tile));
    return true;
}

// Called by the task queue. Finished tasks are reaped first, and the new task starts while
// m_taskLock is held.
void CGameManager::StartTask(std::unique_ptr<CGameTask> task)
{
    ReapTasks(false);
    Util::Lock hold(m_taskLock);
    m_tasks.push_back(std::move(task));
    m_tasks.back()->OnProcess();
}

void CGameManager::ReapTasks(bool stopAll)
{
    std::list<std::unique_ptr<CGameTask>> done;
    {
        Util::Lock hold(m_taskLock);
        for (auto it = m_tasks.begin(); it != m_tasks.end();) {
            // Only finished tasks leave, unless stopAll, which stops and takes out every task.
            if (stopAll || (*it)->Finished()) {
                if (stopAll)
                    (*it)->Stop();
                done.push_back(std::move(*it));
                it = m_tasks.erase(it);
            } else {
                ++it;
            }
        }
    }
    done.clear();  // joins outside the lock
}

void CGameManager::CheckSetupResult(int64_t gameId)
{
    PurchasedGameRecord record;
    if (!GetPurchaseGame(gameId, record))
        return;
    std::wstring folder;
    // Installed only when the registry names a folder that holds the game's program. Any other
    // result puts the game back to downloaded, so its set-up program can run again.
    if (CRegistryOperate().ReadRegValue(record.info.regPath, record.info.regKey, folder)) {
        const std::string narrow = Util::StringEncoding::toUtf8(folder);
        if (FileExists(JoinFile(narrow, Util::StringEncoding::toUtf8(record.info.exeName)))) {
            // The folder first: whoever sees status 3 finds the folder with it.
            SetInstallFolder(gameId, narrow);
            SetGameStatus(gameId, GAME_STATUS_INSTALLED);
            return;
        }
    }
    SetGameStatus(gameId, GAME_STATUS_DOWNLOADED);
}

void CGameManager::SetupNotStarted(int64_t gameId, bool found)
{
    PurchasedGameRecord record;
    // Acts only while the game is marked as installing; any other status is left alone.
    if (!GetPurchaseGame(gameId, record) || record.status != GAME_STATUS_INSTALLING)
        return;
    LIB_LOG(Util::Log::Err) << "CGameManager::SetupNotStarted | game " << gameId << " set-up program "
                            << (found ? "could not be started" : "not found in its download folder");
    // Left at installing, the tile would wait for a program that never runs.
    SetGameStatus(gameId, GAME_STATUS_DOWNLOADED);
    // The quick name is preferred; the full game name serves when it is empty.
    const std::wstring name = record.info.quickName[0] ? record.info.quickName : record.info.gameName;
    m_host.PostFrame(MainFrameMsg::WM_MAINFRAME_SHOW_TIP,
                     reinterpret_cast<intptr_t>(TipText(found ? L"游戏 %ls 的安装程序无法启动,请重新下载."
                                                              : L"游戏 %ls 的安装程序不在下载目录中,请重新下载.",
                                                        name)),
                     0);
}
