#pragma once
// CGameManager: the main window's game library. It keeps one record per game of
// the signed-in user (local games by executable path, purchased games by game
// id), the tiles of the four lists, the launch queue and the download-status
// receiver; every status change of a purchased game goes through it.
//
// Threads and locks: the manager is used from the user-interface thread, the
// launch queue's thread, the game watch threads and (through the receiver) the
// download reports. Six re-entrant locks: one per list and one per record map.
// Order: a map's lock before a list's lock, never a map's lock while holding a
// list's lock, never two list locks at once; each is held only while its list
// or map is read or changed.
// Tile views, the frame and the data service are touched on the user-interface
// thread only: work that arises on another thread is posted there through the
// host, in order.
#include "GameRecords.h"
#include "frame/HotContainer.h"
#include "library/CompactGameRecord.h"
#include "mainwnd/FrameGameLink.h"
#include "mainwnd/IGameHost.h"
#include "mainwnd/IGameTile.h"
#include "mainwnd/IGameLibrary.h"
#include "util/Thread.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDownloadMgr;
class CGameTaskMgr;
class CGameTask;
class IDataInteraction;

// true when some character is 0 or 127 and above (false for the empty text).
bool HasNonAsciiChar(const std::wstring& text);

class CGameManager : public IGameLibrary, public IHotContainerCallBack {
public:
    // host and tiles must outlive the manager.
    CGameManager(IGameHost& host, IGameTileFactory& tiles);
    // Stops and joins the watches of running games (no reports).
    ~CGameManager() override;
    CGameManager(const CGameManager&) = delete;
    CGameManager& operator=(const CGameManager&) = delete;

    // IGameLibrary
    void Init() override;
    void ReleaseWorkers() override;
    void BindDownloadProgress(ITvrDownloadMgr& downloads) override;
    void UnbindDownloadProgress(ITvrDownloadMgr& downloads) override;
    bool AddLocalGame(GameListKind kind, const LocalGameRecord& record) override;
    bool AddPurchaseGame(GameListKind kind, const PurchasedGameRecord& record) override;
    bool AddSessionPurchaseGame(GameListKind kind, const PurchasedGameRecord& record) override;
    bool UpdatePurchaseGame(const PurchasedGameRecord& record) override;
    bool GetLocalGame(const std::string& exepath, LocalGameRecord& out) override;
    void ReplaceLocalGame(const LocalGameRecord& record, const std::string& oldKey) override;
    void SetLocalName(const std::string& key, const std::string& name) override;
    void SetLocalImage(const std::string& key, const std::string& icon) override;
    void SetLocalParams(const std::string& key, const std::string& command) override;
    void ClearLocalList(GameListKind kind) override;
    void ClearPurchaseList(GameListKind kind) override;
    bool HasPurchaseItem(GameListKind kind, int64_t gameId) override;
    bool LaunchPurchaseGame(GameListKind kind, int64_t gameId) override;
    bool LaunchLocalGame(const std::string& exepath) override;

    // IHotContainerCallBack: the pointer entered a tile's container.
    void OnHotEnter(CHotContainer* container) override;
    // The same for a container named by its tag (list kind) and control.
    void HotEnter(int tag, const void* control);

    // Records.
    bool GetPurchaseGame(int64_t gameId, PurchasedGameRecord& out);
    bool LaunchGame(IGameTile* tile);
    bool IsGameInstalled(int64_t gameId);
    int64_t FindGameIdBySeed(const std::string& seed);
    int64_t FindNextQueuedDownload();

    // Tiles (user-interface thread).
    IGameTile* FindItemByControl(int tag, const void* control);
    IGameTile* FindLocalItem(GameListKind kind, const std::string& exepath);
    IGameTile* FindPurchaseItem(GameListKind kind, int64_t gameId);
    bool HasLocalItem(GameListKind kind, const std::string& exepath);
    // Builds the views of listed tiles that have none: those added before the
    // frame's window existed. The frame calls it once its window is made. In a
    // list shown in windows only the tiles of its window are built.
    void CreateWaitingTiles();
    // Tile windows: from now on each list keeps views only for the games of its
    // window (none until the frame gives one with ShowTiles); the rest stay
    // records. Without it every listed tile gets its view.
    void EnableTileWindows();
    // The window of a list: the games at shown positions [first, first + count)
    // (in ShownOrder; the purchased list under its filter) get views, the others'
    // views are dropped. Returns the shown count and the window's views in order.
    ShownGameTiles ShowTiles(int kind, int first, int count);
    void RefreshLocalItems(const std::string& exepath);
    void RefreshPurchaseItems(int64_t gameId);
    int GetListSize(int kind);
    int CountUninstalledGames();
    void FilterPurchaseItems(bool showAll);
    void DownloadAll();
    void PauseAll();

    // Field changes; nothing for an absent key. Texts longer than 255 bytes are
    // cut at a character boundary.
    void SetLocalStatus(const std::string& key, int32_t status);
    void SetLocalPlayTime(const std::string& key, int64_t time);
    void SetGameStatus(int64_t gameId, int32_t status);
    void SetEngineFlag(int64_t gameId, bool inEngine);
    void SetDownloadStartTime(int64_t gameId, int64_t time);
    void SetSeedPath(int64_t gameId, const std::string& path);
    void SetDownloadFolder(int64_t gameId, const std::string& path);
    void SetInstallFolder(int64_t gameId, const std::string& path);
    void SetLastPlayTime(int64_t gameId, int64_t time);

    // The receiver (null while no user is signed in).
    std::shared_ptr<CDownloadMgr> DownloadMgr() const;
    IGameHost& Host() { return m_host; }

    // Runs work on the user-interface thread: now when called there, else posted
    // (dropped when the manager is gone by then).
    void OnUi(std::function<void()> work);

    // Launch tasks: started by the queue thread, kept until their watch ends.
    void StartTask(std::unique_ptr<CGameTask> task);
    // The setup check after a game's set-up program ended (watch thread).
    void CheckSetupResult(int64_t gameId);
    // A game's set-up program did not start: not found as one file directly in
    // the download folder (found false), or the start failed. The game goes
    // back to downloaded and the user is told. Task thread.
    void SetupNotStarted(int64_t gameId, bool found);

private:
    static bool IsLocalKind(int kind) { return kind == GAME_LIST_LOCAL || kind == GAME_LIST_RECENT_LOCAL; }
    static bool IsPurchaseKind(int kind) { return kind == GAME_LIST_PURCHASED || kind == GAME_LIST_RECENT_PURCHASED; }
    IDataInteraction* DataService();
    void StoreGame(const PurchasedGameRecord& record);  // data service write-back (user-interface thread)
    template <class F>
    void ChangePurchased(int64_t gameId, F change);
    template <class F>
    void ChangeLocal(const std::string& key, F change, bool refresh);
    std::unique_ptr<CGameTask> MakeTask(IGameTile* tile);
    void ReapTasks(bool stopAll);
    // The purchased list's games in list order with their status, copied under
    // the map and list locks so callers can act on them after the locks are gone.
    std::vector<std::pair<int64_t, int32_t>> PurchasedListStatuses();
    // A purchased game's record and tile; the tile goes first in its list when
    // first is set, else last.
    bool AddPurchase(GameListKind kind, const PurchasedGameRecord& record, bool first);
    // The list's tiles in shown order (local lists newest first; purchased
    // lists in list order: the session's games, then the platform's pages; the
    // purchased list under its filter), copied under the locks. User-interface thread (tiles leave
    // the lists only there, so the pointers stay valid on it).
    std::vector<IGameTile*> ShownOrder(int kind);
    // Builds the views of the list's window and drops the others (user-interface
    // thread); nothing when called again from inside (BuildWindow does the work).
    ShownGameTiles ApplyWindow(int kind);
    ShownGameTiles BuildWindow(int kind);
    // A game added to a windowed list: views as its window says, and the frame
    // asked (once per pass of the loop) to lay its lists out again.
    void ShowAddedTile(int kind);

    IGameHost& m_host;
    IGameTileFactory& m_tiles;

    // Created by Init, dropped by ReleaseWorkers (user-interface thread).
    std::shared_ptr<CGameTaskMgr> m_pTaskMgr;
    std::shared_ptr<CDownloadMgr> m_pDownloadMgr;
    mutable Util::Mutex m_workerLock;  // guards the two pointers for other threads' reads

    Util::Mutex m_listLock[4];
    std::vector<std::unique_ptr<IGameTile>> m_lists[4];
    Util::Mutex m_localLock;
    std::map<std::string, LocalGameRecord> m_localGames;
    Util::Mutex m_purchaseLock;
    std::map<int64_t, CompactGameRecord> m_purchasedGames;  // compact: about 1 KB a game, not 41 KB

    // The windows of the four lists and the purchased list's filter (true: every
    // game shown); user-interface thread only.
    struct TileWindow {
        bool active = false;
        int first = 0, count = 0;
    };
    TileWindow m_windows[4];
    bool m_showAllPurchased = true;
    bool m_refreshAsked = false;    // a relayout of the frame's lists is posted
    bool m_applyingWindow = false;  // ApplyWindow is building views
    bool m_launchAdding = false;    // LaunchGame is adding the game to the recent list

    // The local game whose missing executable was last reported (user-interface thread).
    std::string m_lastMissingKey;

    // Running launch tasks (their watch threads); guarded by m_taskLock.
    Util::Mutex m_taskLock;
    std::list<std::unique_ptr<CGameTask>> m_tasks;

    // Posted work holds it weakly: work whose manager is gone does nothing.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
