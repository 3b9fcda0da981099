// The main-window service's platform requests of a signed-in period and the
// handling of their replies: game list pages, new and checked purchases,
// recommendations, play time, the version check and the ping.
#include "CMainWndCore.h"

#include "INetwork.h"
#include "IRcMgr.h"
#include "mainwnd/MainWndShared.h"
#include "host/UpdateSource.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <cstring>
#include <cwchar>

namespace {

// Gives a fully zeroed record carrying the tag, cut to leave a terminating zero. Every other field
// stays zero unless the caller sets it.
RequestUserData Tagged(const char* tag)
{
    RequestUserData data;
    std::memset(&data, 0, sizeof data);
    std::strncpy(data.tag, tag, sizeof data.tag - 1);
    return data;
}

}  // namespace

ITvrReqMethod* CMainWndCore::ReqMethods() const
{
    // Looked up on each call; null when the request core or its method table is missing.
    auto* reqCore = mainwnd::LookUp<ITvrReqCore>(m_pAppCore, mainwnd::kReqCoreService);
    return reqCore ? reqCore->GetReqMethod() : nullptr;
}

std::string CMainWndCore::UserIdText()
{
    Util::Lock hold(m_RequestLock);
    // Empty text when there is no user record.
    return m_pUserInfo ? Util::StringEncoding::unicodeToMbcs(m_pUserInfo->user_id) : std::string();
}

void CMainWndCore::RequestMyInfo()
{
    auto* network = mainwnd::LookUp<IAPP_interface::INetwork>(m_pAppCore, mainwnd::kNetworkService);
    ITvrReqMethod* methods = ReqMethods();
    if (!network || !methods)
        return;
    const char* sid = network->GetUserid();
    const RequestUserData data = Tagged("update_myselfinfo");
    // A null id from the network service is sent as an empty string instead of a null pointer.
    methods->GetUserInfomation(sid ? sid : "", &data);
}

void CMainWndCore::OnPingSession()
{
    // Runs on the heartbeat thread as well: only the copies under the lock are read.
    std::string sid;
    {
        Util::Lock hold(m_RequestLock);
        if (!m_bLogin)
            return;
        // Only the login flag and the session id are read under the lock; the request is sent
        // after the lock is released.
        sid = m_sessionId;
    }
    if (sid.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnPingSession | sid is null.";
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    const RequestUserData data = Tagged("Ping_session");
    methods->PingSession(sid.c_str(), &data);
}

void CMainWndCore::OnGetMyPurchaseGames()
{
    // One page request at a time. The flag is cleared by OnParsePurchaseGames, by
    // OnPurchaseGamesFailed, or below when the send is refused.
    if (m_bPurchaseGameRequesting)
        return;
    if (!m_pUserInfo)
        return;
    const std::string userId = UserIdText();
    // A count of 0 means no page has been answered yet, so paging goes on. With pages of 20 and a
    // count of 45, page 2 gives 40, which is not above 45, so page 3 is asked for; after that 60
    // exceeds 45 and paging stops. The product is taken in 64 bits so it cannot overflow.
    if (m_lPurchaseGameCount != 0 &&
        static_cast<int64_t>(m_lPurchaseGamePageSize) * m_lPurchaseGamePase > m_lPurchaseGameCount) {
        MW_LOG(Util::Log::Debug) << "CMainWndCore::OnGetMyPurchaseGames | this is the end. m_lPurchaseGamePase = "
                                 << m_lPurchaseGamePase << ", m_lPurchaseGameCount = " << m_lPurchaseGameCount;
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    m_bPurchaseGameRequesting = true;
    const RequestUserData data = Tagged("Get_my_bought_games_lis");
    // A refused request sends nothing back: clear the mark so paging goes on.
    if (methods->GetMyBougthGames(userId.c_str(), m_lPurchaseGamePase + 1, m_lPurchaseGamePageSize, &data) != 0)
        m_bPurchaseGameRequesting = false;
}

void CMainWndCore::OnGetRecentlyPlayGames()
{
    if (m_bRecentlyPlayGameRequesting)
        return;
    if (!m_pUserInfo)
        return;
    const std::string userId = UserIdText();
    // The same paging rule as the purchase list, with the day span sent as well.
    if (m_lRecentlyPlayGameCount != 0 &&
        static_cast<int64_t>(m_lRecentlyPlayGamePageSize) * m_lRecentlyPlayGamePase > m_lRecentlyPlayGameCount) {
        MW_LOG(Util::Log::Debug) << "CMainWndCore::OnGetRecentlyPlayGames | this is the end. "
                                    "m_lRecentlyPlayGamePase = "
                                 << m_lRecentlyPlayGamePase << ", m_lRecentlyPlayGameCount = "
                                 << m_lRecentlyPlayGameCount;
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    m_bRecentlyPlayGameRequesting = true;
    const RequestUserData data = Tagged("Get_my_recently_play_games_list");
    if (methods->GetRecentlyPlayGames(userId.c_str(), m_lRecentlyPlayGamePase + 1, m_lRecentlyPlayGamePageSize,
                                      m_lRecentlyPlayGameDays, &data) != 0)
        m_bRecentlyPlayGameRequesting = false;
}

void CMainWndCore::OnGetMyRecommendGames()
{
    if (!m_pUserInfo) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetMyRecommendGames | m_pUserInfo is null.";
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    const RequestUserData data = Tagged("Get_my_recommend_games");
    // Always the first page of ten; no paging state is kept for recommendations.
    methods->GetMyRecommendGames(1, 10, &data);
}

void CMainWndCore::OnGetNewPurchaseGames(std::vector<int64_t> gameIds)
{
    if (gameIds.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetNewPurchaseGames | vecGames is null.";
        return;
    }
    if (!m_pUserInfo) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetNewPurchaseGames | m_pUserInfo is null.";
        return;
    }
    // The request carries 32-bit ids: an id that does not fit is not asked for
    // rather than asked for as another game.
    std::vector<int32_t> ids;
    // For example, 3,000,000,000 is logged and left out while the other ids are still sent.
    for (int64_t id : gameIds) {
        if (id < INT32_MIN || id > INT32_MAX) {
            MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetNewPurchaseGames | game id " << id
                                   << " does not fit the request; not asked for.";
            continue;
        }
        ids.push_back(static_cast<int32_t>(id));
    }
    ITvrReqMethod* methods = ReqMethods();
    // When every id was dropped, nothing is sent.
    if (ids.empty() || !methods)
        return;
    const RequestUserData data = Tagged("Get_new_bought_games_list_taskid");
    methods->GetNewBougthGames(UserIdText().c_str(), ids, &data);
}

void CMainWndCore::OnCheckLauncherGameByGameId(int64_t gameId)
{
    // Only 0 is rejected here; negative ids that fit 32 bits are sent.
    if (gameId == 0) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnCheckLauncherGameByGameId | lGameId is 0.";
        return;
    }
    if (!m_pUserInfo) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnCheckLauncherGameByGameId | m_pUserInfo is null.";
        return;
    }
    if (gameId < INT32_MIN || gameId > INT32_MAX) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnCheckLauncherGameByGameId | game id " << gameId
                               << " does not fit the request; not asked for.";
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    RequestUserData data = Tagged("Get_check_bought_games_list_taskid");
    // Comes back in the reply, where OnParseNewBoughtGames names this game when nothing was
    // bought.
    data.data1 = static_cast<intptr_t>(gameId);  // the whole id, for the answer "not bought"
    methods->GetNewBougthGames(UserIdText().c_str(), std::vector<int32_t>{static_cast<int32_t>(gameId)}, &data);
}

void CMainWndCore::ReportPlayTime(int64_t gameId, int64_t gameTime, int64_t gameTimeSum)
{
    // Game task thread: the user record is read and the request sent under the lock.
    Util::Lock hold(m_RequestLock);
    if (!m_pUserInfo)
        return;
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    const std::string userId = Util::StringEncoding::unicodeToUtf8(m_pUserInfo->user_id);
    const RequestUserData data = Tagged("report_play_game_time_sum");
    methods->ReportMyGamePlayTime(userId.c_str(), gameId, gameTime, gameTimeSum, &data);
}

std::string CMainWndCore::VersionCheckUrl(const std::string& storeHost, const std::wstring& version)
{
    return UpdateSource::CheckAddress(storeHost, version, "manualcheck");
}

void CMainWndCore::CheckVersion()
{
    Util::UtilVersion version;
    if (!version.Read())
        return;
    // Nothing is sent when the version cannot be read or no address can be made from the StoreHost
    // setting.
    const std::string url = VersionCheckUrl(Util::Settings::Get("StoreHost"), version.GetVersionString(-1));
    ITvrReqMethod* methods = ReqMethods();
    if (url.empty() || !methods)
        return;
    const RequestUserData data = Tagged("check_version_update");
    methods->CheckUpdate("", url.c_str(), &data);
}

void CMainWndCore::OnCheckVersionFailed()
{
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->OnCheckVersionFailed();
}

void CMainWndCore::OnParsePurchasePage(const ListPageRecord* page)
{
    if (!page)
        return;
    // Each page reply overwrites both paging values, cut to 32 bits, and these values decide
    // whether OnGetMyPurchaseGames asks again.
    m_lPurchaseGameCount = static_cast<int32_t>(page->count);
    m_lPurchaseGamePase = static_cast<int32_t>(page->page);
}

void CMainWndCore::OnParseRecentlyPlayPage(const ListPageRecord* page)
{
    if (!page)
        return;
    m_lRecentlyPlayGameCount = static_cast<int32_t>(page->count);
    m_lRecentlyPlayGamePase = static_cast<int32_t>(page->page);
}

void CMainWndCore::OnParsePurchaseGames(const GameInfoRecord* games, int count)
{
    // Cleared before the games are added, so a reply with no games still lets the next page be
    // asked for.
    m_bPurchaseGameRequesting = false;
    for (int i = 0; games && i < count; ++i)
        AddPurchaseGame(GAME_LIST_PURCHASED, games[i], false);
}

void CMainWndCore::OnParseRecentlyPlayGames(const GameInfoRecord* games, int count)
{
    m_bRecentlyPlayGameRequesting = false;
    for (int i = 0; games && i < count; ++i)
        AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, games[i], false);
}

void CMainWndCore::OnPurchaseGamesFailed()
{
    MW_LOG(Util::Log::Err) << "CMainWndCore::OnPurchaseGamesFailed | get my pruchase game list failure!";
    m_bPurchaseGameRequesting = false;
}

void CMainWndCore::OnRecentlyPlayGamesFailed()
{
    MW_LOG(Util::Log::Err) << "CMainWndCore::OnRecentlyPlayGamesFailed | get my recently played game list failure!";
    m_bRecentlyPlayGameRequesting = false;
}

void CMainWndCore::OnParseNewBoughtGames(const GameInfoRecord* games, int count, const RequestUserData* request)
{
    if (!request)
        return;
    // Both request tags share one reply. New purchases go to the purchased list; a checked game
    // goes to the recent list and then starts the recent-game launch.
    if (std::strcmp(request->tag, "Get_new_bought_games_list_taskid") == 0) {
        for (int i = 0; games && i < count; ++i)
            AddPurchaseGame(GAME_LIST_PURCHASED, games[i], true);
    } else if (std::strcmp(request->tag, "Get_check_bought_games_list_taskid") == 0) {
        // An empty answer shows the no-purchase message for the id carried in data1.
        if (!games || count <= 0) {
            if (m_pMainFrameWnd)
                m_pMainFrameWnd->ShowNoBoughtMsg(static_cast<int64_t>(request->data1));
            return;
        }
        for (int i = 0; i < count; ++i)
            AddPurchaseGame(GAME_LIST_RECENT_PURCHASED, games[i], true);
        OnLauncherRecentlyGame();
    }
}

std::wstring CMainWndCore::FormatPriceText(const RecommendGameRecord& game)
{
    // A price of exactly "-1.00" gets a fixed text with no numbers; any other price has both
    // prices put into the template.
    if (std::wcscmp(game.gamePrice, L"-1.00") == 0)
        return L"原价 未定价 仅售 未定价";
    wchar_t text[260] = {};
    std::swprintf(text, 260, L"原价 ￥ %ls 仅售 ￥ %ls", game.gameBasePrice, game.gamePrice);
    return text;
}

void CMainWndCore::OnParseRecommendGames(const RecommendGameRecord* games, int count)
{
    if (!games || count <= 0)
        return;
    Util::Lock hold(m_RecommendLock);
    // Only the first reply fills the stored list. Later replies leave it unchanged, but the logos
    // are asked for again and each slot is redrawn.
    if (m_pRecommendGames.empty())
        m_pRecommendGames.assign(games, games + count);
    RcMgr::IRcMgr* resources = mainwnd::LookUp<RcMgr::IRcMgr>(m_pAppCore, mainwnd::kResourceService);
    for (size_t i = 0; i < m_pRecommendGames.size(); ++i) {
        const RecommendGameRecord& game = m_pRecommendGames[i];
        if (game.gameLogo[0] != L'\0' && resources) {
            // Logos are asked for only when the game has one and the resource service exists;
            // m_notify receives the result.
            resources->QueryResource(game.gameLogo, RcMgr::RC_TYPE_IMAGE, m_notify, nullptr, 1, true);
        }
        if (m_pMainFrameWnd)
            m_pMainFrameWnd->SetRecommendGame(static_cast<int>(i), game.gameName, FormatPriceText(game), L"");
    }
}

// Returns 0 for an index outside the stored list, including before any recommendation reply.
int64_t CMainWndCore::GetRecommendGameId(int index)
{
    Util::Lock hold(m_RecommendLock);
    if (index < 0 || static_cast<size_t>(index) >= m_pRecommendGames.size())
        return 0;
    return m_pRecommendGames[static_cast<size_t>(index)].gameID;
}
