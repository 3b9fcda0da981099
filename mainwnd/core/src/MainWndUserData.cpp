// The signed-in user's game data: loaded from the data service at login,
// merged with every purchased game the platform lists, written back at logout.
#include "CMainWndCore.h"

#include "ISettingWnd.h"
#include "ITvrDownloadMgr.h"
#include "mainwnd/MainWndShared.h"
#include "util/StringEncoding.h"

#include <cstring>

namespace {

// A local game joins the recent list when now minus its playtime is at most this: one played 3600
// s ago qualifies, one played 40 days (3456000 s) ago does not.
constexpr int64_t kRecentLocalSeconds = 2592000;  // 30 days

}  // namespace

// The user name is copied under m_RequestLock and the lock is released before the slow work. The
// manager is initialised and bound to the download engine before the engine starts. The store is
// then opened for that user, and its local games fill the local list and the recent list.
void CMainWndCore::LoadUserGames()
{
    std::string userName;
    {
        Util::Lock hold(m_RequestLock);
        if (!m_pGameManager || !m_pUserInfo)
            return;
        // Converted to multibyte because the store is opened with a char string.
        userName = Util::StringEncoding::unicodeToMbcs(m_pUserInfo->user_name);
    }
    // Set before every early return below, so UninitUserData still clears the lists and stops the
    // engine when the store fails to open.
    m_bUserDataLoaded = true;
    m_pGameManager->Init();
    if (auto* downloads = mainwnd::LookUp<ITvrDownloadMgr>(m_pAppCore, mainwnd::kDownloadService)) {
        // The engine's worker fires the delegate without a lock: the handler
        // is added while no worker runs (an engine started again may report
        // the tasks it kept at once).
        m_pGameManager->BindDownloadProgress(*downloads);
        downloads->Start(DOWNLOAD_ENGINE_BT);
    }
    IDataInteraction* data = DataService();
    if (!data)
        return;
    if (!data->Open(userName.c_str())) {
        // A store left alone for the session (another program holds it): the
        // library shows no local games, and the user learns why.
        if (const std::wstring notice = data->OpenFailureNotice(); !notice.empty())
            ShowTusiTip(notice);
        return;
    }
    std::vector<LocalGameRecord> list;
    if (data->QueryLocalGames("addtime", list))
        for (const LocalGameRecord& record : list)
            m_pGameManager->AddLocalGame(GAME_LIST_LOCAL, record);
    // Emptied so the playtime query starts from no records.
    list.clear();
    if (data->QueryLocalGames("playtime", list)) {
        // Read once, so every record is measured against the same instant; a playtime later than
        // now gives a negative difference and is kept.
        const int64_t now = m_parts.now();
        for (const LocalGameRecord& record : list)
            if (now - record.playtime <= kRecentLocalSeconds)
                m_pGameManager->AddLocalGame(GAME_LIST_RECENT_LOCAL, record);
    }
}

// The flag makes the second of two calls (logout, then exit) a no-op. Paging state goes back to
// its start, the four lists are cleared, the engine is stopped before the handler is removed, and
// the store is closed.
void CMainWndCore::UninitUserData()
{
    if (!m_bUserDataLoaded)
        return;
    m_bUserDataLoaded = false;
    m_bPurchaseGameRequesting = false;
    m_bRecentlyPlayGameRequesting = false;
    m_lPurchaseGamePase = 0;
    m_lRecentlyPlayGamePase = 0;
    m_lPurchaseGameCount = 0;
    m_lRecentlyPlayGameCount = 0;
    m_lRecentlyPlayGameDays = 30;
    // Counters are reset even without a manager.
    if (!m_pGameManager)
        return;
    m_pGameManager->ClearLocalList(GAME_LIST_LOCAL);
    m_pGameManager->ClearLocalList(GAME_LIST_RECENT_LOCAL);
    m_pGameManager->ClearPurchaseList(GAME_LIST_PURCHASED);
    m_pGameManager->ClearPurchaseList(GAME_LIST_RECENT_PURCHASED);
    if (auto* downloads = mainwnd::LookUp<ITvrDownloadMgr>(m_pAppCore, mainwnd::kDownloadService)) {
        // Stop waits for the worker: only then may the handler go.
        downloads->Stop();
        m_pGameManager->UnbindDownloadProgress(*downloads);
    }
    if (IDataInteraction* data = DataService())
        data->Close();
    m_pGameManager->ReleaseWorkers();
    {
        // m_RecommendLock guards m_pRecommendGames.
        Util::Lock hold(m_RecommendLock);
        m_pRecommendGames.clear();
    }
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->ClearRecommendGames();
}

// A game already in the store takes its stored header, with states from the last session mapped to
// ones a new session can start from. A game not yet stored gets a fresh status and is inserted.
// The record then goes to the manager.
void CMainWndCore::AddPurchaseGame(GameListKind kind, const GameInfoRecord& game, bool isNewPurchase)
{
    IDataInteraction* data = DataService();
    if (!data)
        return;
    PurchasedGameRecord record;
    record.status = GAME_STATUS_NOT_DOWNLOADED;
    record.inEngine = true;
    record.info = game;
    // header refers to record's own header part, so the queried and adjusted status reaches the
    // manager.
    PurchasedGameHeader& header = record;
    auto* settings = mainwnd::LookUp<ISettingWnd>(m_pAppCore, TvrSettingWnd::kServiceName);
    if (data->ExistsPurchaseGame(game.gameID)) {
        // If this query fails, the record keeps GAME_STATUS_NOT_DOWNLOADED and nothing is written.
        if (data->QueryPurchaseGame(game.gameID, header)) {
            switch (header.status) {
            case GAME_STATUS_UNRELEASED:
                if (!game.vPre)
                    header.status = GAME_STATUS_NOT_DOWNLOADED;
                break;
            case GAME_STATUS_QUEUED:
                // A stored torrent name lets a queued game resume as paused; without one it starts
                // over.
                header.status = header.torrent[0] != '\0' ? GAME_STATUS_PAUSED : GAME_STATUS_NOT_DOWNLOADED;
                break;
            case GAME_STATUS_DOWNLOADING:
                // Without the settings service, a download stays downloading.
                if (settings && !settings->IsLoginAutoDownload())
                    header.status = GAME_STATUS_PAUSED;
                break;
            case GAME_STATUS_INSTALLING:
                header.status = GAME_STATUS_DOWNLOADED;
                break;
            default:
                break;
            }
        }
    } else {
        // A prerelease wins over auto-download, and only new purchases start downloading on their
        // own.
        if (game.vPre)
            header.status = GAME_STATUS_UNRELEASED;
        else if (isNewPurchase && settings && settings->IsBuyAutoDownload())
            header.status = GAME_STATUS_DOWNLOADING;
        else
            header.status = GAME_STATUS_NOT_DOWNLOADED;
        data->InsertPurchaseGame(game.gameID, header);
    }
    if (!m_pGameManager)
        return;
    const bool added = isNewPurchase ? m_pGameManager->AddSessionPurchaseGame(kind, record)
                                     : m_pGameManager->AddPurchaseGame(kind, record);
    // A record the manager refuses to add updates the one it holds.
    if (!added)
        m_pGameManager->UpdatePurchaseGame(record);
}

// The manager is tried first; a store insert failure returns false even when the manager added the
// game. Without a manager the store is still written.
bool CMainWndCore::AddLocalGame(GameListKind kind, const LocalGameRecord& record)
{
    const bool result = m_pGameManager ? m_pGameManager->AddLocalGame(kind, record) : false;
    IDataInteraction* data = DataService();
    if (data && !data->ExistsLocalGame(record.exepath) && !data->InsertLocalGame(record))
        return false;
    return result;
}

bool CMainWndCore::ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record)
{
    if (!m_pGameManager)
        return false;
    IDataInteraction* data = DataService();
    // strnlen keeps a field that fills its array without a terminator to at most sizeof bytes.
    const std::string newKey(record.exepath, strnlen(record.exepath, sizeof record.exepath));
    // Same path: name, icon and parameters change in place. A new path is refused when another
    // game already has it.
    if (newKey == oldKey) {
        m_pGameManager->SetLocalName(oldKey, std::string(record.name, strnlen(record.name, sizeof record.name)));
        m_pGameManager->SetLocalImage(oldKey, std::string(record.icon, strnlen(record.icon, sizeof record.icon)));
        m_pGameManager->SetLocalParams(oldKey,
                                       std::string(record.command, strnlen(record.command, sizeof record.command)));
        if (data)
            data->UpdateLocalGame(oldKey.c_str(), record);
        return true;
    }
    LocalGameRecord existing;
    if (m_pGameManager->GetLocalGame(newKey, existing))
        return false;
    m_pGameManager->ReplaceLocalGame(record, oldKey);
    // The store row is found by the old path.
    if (data)
        data->UpdateLocalGame(oldKey.c_str(), record);
    return true;
}
