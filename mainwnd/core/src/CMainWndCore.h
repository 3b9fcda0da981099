#pragma once
// CMainWndCore: the main-window plug-in's service object, registered as
// "core_TvrMainWnd". It owns the main frame, the game library, the
// configuration collector and the signed-in user's state; it starts and ends
// the user's data at login and logout and sends the session's platform requests.
//
// Threads: everything runs on the user-interface thread except OnPingSession
// (heartbeat thread) and ReportPlayTime (game task thread), which read only what
// m_RequestLock guards.
#include "CResHelper.h"
#include "IAppCore.h"
#include "IDataInteraction.h"
#include "ITvrReqCore.h"
#include "TvrReplyRecords.h"
#include "mainwnd/IMainWndCore.h"
#include "mainwnd/MainWndParts.h"
#include "util/Thread.h"

#include "IRcMgr.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ITvrReqMethod;

class CMainWndCore : public IMainWndCore, public CResHelper {
public:
    CMainWndCore(IAPP_interface::IAppCore* core, const MainWndParts& parts);
    virtual ~CMainWndCore();
    CMainWndCore(const CMainWndCore&) = delete;
    CMainWndCore& operator=(const CMainWndCore&) = delete;

    // ITvrMainWnd
    bool CreateMainWnd(const std::wstring& commandLine) override;
    void HideMainWnd() override;
    void ExitApp() override;
    void GetUserId(std::wstring* userId) override;
    void GetUserName(std::wstring* userName) override;
    void OnTrayCommand(const std::wstring& command) override;
    void OnRedirect(const std::wstring& url) override;
    void ShowTusiTip(const std::wstring& text) override;

    // Start-up and shut-down (CTvrMainWnd).
    int Init();
    void ReleaseGameManager();
    // Drops the collector, waiting for its thread: at shut-down, before the
    // library is unloaded (its thread may need the loader then).
    void ReleaseLocalConfigure();
    // Takes the name "core_TvrMainWnd" back (plug-in shut-down).
    void UnregisterService();
    // Drops the picture queries still waiting for the resource manager.
    void CancelResourceQueries();
    void FreeUserInfo();

    // Session.
    void OnLoginApp();
    void UninitLogout();
    void SetUserInfo(const UserInfoRecord* record);
    void GetSid(std::wstring& sid) override;
    void SaveTokenUserid();
    bool OnCheckLogin(const std::wstring& url) override;
    bool IsNetworkConnected() override;
    void ShowLogin() override;
    void ShowSetting() override;
    void ShowGameCdKeys(const std::wstring& cdKeys, const std::wstring& gameName, const std::wstring& logoUrl) override;
    void OnNotifyCall(boost::shared_ptr<RcMgr::RcInfo> info, void* userData);
    void SetNetLost();  // 104/500: not logged in, network lost; user data kept
    bool IsNetLost() const override { return m_bNetLost; }
    bool IsLogin() const override;

    // Launcher parameters ("-PG <game id>", "-LG <executable path>").
    // The value after the switch: the host's quoting undone when it is quoted
    // (one argument), else the rest of the text as it stands.
    static std::wstring LauncherValue(const std::wstring& text);
    static int64_t ParseLauncherParam(const std::wstring& text);
    void OnLauncherGame(const std::wstring& text) override;
    void OnLauncherRecentlyGame();

    // Requests and replies.
    void RequestMyInfo() override;
    void OnPingSession();
    void OnGetMyPurchaseGames() override;
    void OnGetRecentlyPlayGames() override;
    void OnGetMyRecommendGames();
    void OnGetNewPurchaseGames(std::vector<int64_t> gameIds) override;
    void OnCheckLauncherGameByGameId(int64_t gameId);
    void ReportPlayTime(int64_t gameId, int64_t gameTime, int64_t gameTimeSum) override;
    void CheckVersion() override;
    void OnParsePurchasePage(const ListPageRecord* page);
    void OnParseRecentlyPlayPage(const ListPageRecord* page);
    void OnParsePurchaseGames(const GameInfoRecord* games, int count);
    void OnParseRecentlyPlayGames(const GameInfoRecord* games, int count);
    void OnPurchaseGamesFailed();
    void OnRecentlyPlayGamesFailed();
    void OnParseNewBoughtGames(const GameInfoRecord* games, int count, const RequestUserData* request);
    void OnParseRecommendGames(const RecommendGameRecord* games, int count);
    int64_t GetRecommendGameId(int index) override;
    void OnCheckVersionFailed();
    static std::wstring FormatPriceText(const RecommendGameRecord& game);
    static std::string VersionCheckUrl(const std::string& storeHost, const std::wstring& version);

    // Machine configuration and requirements.
    void OnUploadUserConfigure();
    void OnDetectionConfigure(int64_t gameId) override;
    void OnGetGamePCConfigList();
    void OnGetGameConfigInfo(int64_t gameId);
    void OnParsePCConfigList(const PCConfigListSet* set);
    void OnParseGameConfig(const PCRequirementRecord* records, int count);
    void OnGameConfigFailed();
    void ScoreLocalConfig(const LocalPCInfo& info, int& gcScore, int& directxScore, int& cpuScore) override;
    static int LookupConfigScore(const std::map<std::wstring, int>& table, const std::wstring& name);
    static std::string FormatByteSize(uint64_t bytes);

    // Client registration.
    void OnParseClientUuid(const std::wstring& uuid);
    void OnRegisterWithPublicKey(const std::string& publicKey);
    void OnParseRegisterWithPublicKey(const std::wstring& uuid);

    // User game data.
    void LoadUserGames();
    void UninitUserData();
    void AddPurchaseGame(GameListKind kind, const GameInfoRecord& game, bool isNewPurchase) override;
    bool AddLocalGame(GameListKind kind, const LocalGameRecord& record) override;
    bool ModifyLocalGame(const std::string& oldKey, const LocalGameRecord& record) override;

    IMainFrame* MainFrame() const override { return m_pMainFrameWnd; }
    IAPP_interface::IAppCore* AppCore() const override { return m_pAppCore; }
    // Forgets the frame after its window was destroyed (message 103).
    void DestroyMainFrame();
    std::shared_ptr<IGameLibrary> GameManager() const override { return m_pGameManager; }
    // The machine-configuration collector (null before Init and after
    // ReleaseLocalConfigure); user-interface thread, as its release.
    std::shared_ptr<ILocalConfigure> LocalConfigure() const override;
    const ClientKeysRecord& ClientKeys() const { return m_ClientKeys; }

private:
    template <class T>
    T* Service(const wchar_t* name) const;
    ITvrReqMethod* ReqMethods() const;
    IDataInteraction* DataService() const;
    std::string UserIdText();  // m_pUserInfo's user_id, under m_RequestLock
    void ShowFrameActivated();

public:
    // The automatic login's answer (OnLoginApp, or a failed login), or no
    // answer within kAfterUpdateShowLimitMs: the frame's user area, which
    // showed neither the signed-out nor a signed-in user while the login was
    // under way, shows the outcome; a frame the updater started again, which
    // waited hidden so the user sees the signed-in frame they left rather than
    // a signed-out one first, shows. Nothing when nothing waits.
    // User-interface thread.
    void ShowFrameOnLoginAnswer();
    static constexpr int kAfterUpdateShowLimitMs = 15000;

private:
    bool m_showOnLoginAnswer = false;    // the frame waits hidden for the login's answer
    bool m_userAreaAwaitsLogin = false;  // the user area shows neither user until the answer
    bool m_loginAnswered = false;        // this start's first login answer has come: nothing more waits for it

    IAPP_interface::IAppCore* m_pAppCore;
    MainWndParts m_parts;

    ITvrMainWnd* m_pMainWnd = nullptr;
    void* m_hRegister = nullptr;
    bool m_bMainFrameCreated = false;
    // Owned; deleted when the service destroys its window or goes.
    IMainFrame* m_pMainFrameWnd = nullptr;
    std::shared_ptr<IGameLibrary> m_pGameManager;
    std::shared_ptr<ILocalConfigure> m_pLocalConfigure;

    // Guards the user record, the login flag and the session id copy: the
    // heartbeat and game task threads read them, the user-interface thread
    // replaces them.
    mutable Util::Mutex m_RequestLock;
    std::unique_ptr<UserInfoRecord> m_pUserInfo;
    bool m_bLogin = false;
    std::string m_sessionId;  // copied from the network service on the user-interface thread

    ClientKeysRecord m_ClientKeys;

    std::map<std::wstring, int> m_mapGcScore, m_mapDirectxScore, m_mapCpuScore, m_mapOsScore;
    int64_t m_lDetectGameId = 0;

    bool m_bPurchaseGameRequesting = false;
    int m_lPurchaseGamePase = 0;
    int m_lPurchaseGamePageSize = 50;
    int m_lPurchaseGameCount = 0;
    bool m_bRecentlyPlayGameRequesting = false;
    int m_lRecentlyPlayGamePase = 0;
    int m_lRecentlyPlayGamePageSize = 50;
    int m_lRecentlyPlayGameCount = 0;
    int m_lRecentlyPlayGameDays = 30;

    // Guards the recommendation array against the resource callback and the
    // frame's id queries.
    Util::Mutex m_RecommendLock;
    std::vector<RecommendGameRecord> m_pRecommendGames;

    bool m_bUserDataLoaded = false;
    bool m_bNetLost = false;
    std::wstring m_wstrLauncherParam;
    std::wstring m_wstrCdKeyGameName, m_wstrCdKeyLogoUrl, m_wstrCdKeys;
    // The one callback of every picture this service asks the resource manager
    // for; cancelled at shut-down so that no answer reaches a service that went.
    boost::shared_ptr<RcMgr::RcNotifyDelegate> m_notify;
    // Delayed steps hold it weakly: a step whose service is gone does nothing.
    std::shared_ptr<char> m_lifeToken = std::make_shared<char>();
};
