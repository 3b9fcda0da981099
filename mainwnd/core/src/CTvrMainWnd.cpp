#include "CTvrMainWnd.h"

#include "CHeartbeatThread.h"
#include "CMainWndCore.h"
#include "EventIds.h"
#include "IEvent.h"
#include "INetwork.h"
#include "mainwnd/MainWndShared.h"
#include "mainwnd/MainFrameMessages.h"
#include "util/FilePath.h"

#include <cstring>

using mainwnd::LookUp;

namespace {

constexpr int kHandlerLevel = 3;
constexpr int kKickoutWaitMs = 1000;

// A reply's text payload: owned by the one handler that consumes it.
std::wstring TakeText(intptr_t payload)
{
    std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(payload));
    return text ? *text : std::wstring();
}

bool Tagged(const RequestUserData* request, const char* tag)
{
    return request && std::strncmp(request->tag, tag, sizeof request->tag) == 0;
}

}  // namespace

CTvrMainWnd& CTvrMainWnd::Instance()
{
    static CTvrMainWnd instance;
    return instance;
}

CTvrMainWnd::CTvrMainWnd(const MainWndParts& parts) : m_parts(MainWndParts::WithDefaults(parts)) {}

CTvrMainWnd::~CTvrMainWnd()
{
    StopHeartbeat();
    std::lock_guard<std::mutex> hold(m_coreLock);
    m_pMainWndCore.reset();
}

boost::shared_ptr<CMainWndCore> CTvrMainWnd::MainWndCore() const
{
    std::lock_guard<std::mutex> hold(m_coreLock);
    return m_pMainWndCore;
}

int CTvrMainWnd::Init(IAPP_interface::IAppCore* core)
{
    m_pAppCore = core;
    if (auto* events = LookUp<IAPP_interface::IEvent>(core, mainwnd::kEventService))
        events->RegisterHandler(kHandlerLevel, this);
    Util::Log::initialize(0x88, Util::Log::Warning, "TvrMainWnd",
                          Util::FilePathUtil::GetAppDataLogPath() + Util::FilePathUtil::GetAppLogFileName() +
                              L"(TvrMainWnd).log",
                          nullptr);
    return InitMainWndCore();
}

int CTvrMainWnd::InitMainWndCore()
{
    MW_LOG(Util::Log::Debug) << "CTvrMainWnd::InitMainWndCore | CTvrMainWnd Init MainWndCore.";
    boost::shared_ptr<CMainWndCore> core(new (std::nothrow) CMainWndCore(m_pAppCore, m_parts));
    if (!core)
        return -1;
    {
        std::lock_guard<std::mutex> hold(m_coreLock);
        m_pMainWndCore = core;
    }
    core->Init();
    return 0;
}

void CTvrMainWnd::UninitMainWndCore()
{
    MW_LOG(Util::Log::Debug) << "CTvrMainWnd::UninitMainWndCore | CTvrMainWnd Uninit MainWndCore.";
    if (boost::shared_ptr<CMainWndCore> core = MainWndCore()) {
        // The service object goes with the library: its name must not outlive it.
        core->UnregisterService();
        core->ReleaseGameManager();
        core->ReleaseLocalConfigure();
        core->CancelResourceQueries();
        core->UnInitResManager();
        core->FreeUserInfo();
    }
}

void CTvrMainWnd::UnregisterHandler()
{
    if (auto* events = LookUp<IAPP_interface::IEvent>(m_pAppCore, mainwnd::kEventService))
        events->UnregisterHandler(this);
}

void CTvrMainWnd::StopHeartbeat() { m_heartbeat.reset(); }

void CTvrMainWnd::OnLoginIM(const std::wstring& userName, const std::wstring& userId)
{
    if (auto* network = LookUp<IAPP_interface::INetwork>(m_pAppCore, mainwnd::kNetworkService))
        network->LoginIM(userName, userId, nullptr);
}

void CTvrMainWnd::LogoutIM()
{
    if (auto* network = LookUp<IAPP_interface::INetwork>(m_pAppCore, mainwnd::kNetworkService))
        network->LogoutIM();
}

int CTvrMainWnd::OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3)
{
    const boost::shared_ptr<CMainWndCore> core = MainWndCore();
    IMainFrame* frame = core ? core->MainFrame() : nullptr;
    switch (hcode) {
    case E_EVENT_HCODE_SYSTEM:
        if (param0 != E_SYSEVENT_PARAM0_NETLOST)
            break;
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_SYSTEM E_SYSEVENT_PARAM0_NETLOST.";
        m_bChatOffline = true;
        if (core) {
            core->SetNetLost();
            if (frame)
                frame->DisableUserArea();
        }
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | network lost.";
        break;
    case E_EVENT_HCODE_PRE_EXIT:
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_PRE_EXIT.";
        StopHeartbeat();
        if (core) {
            core->UninitLogout();
            core->DestroyMainFrame();
        }
        break;
    case E_EVENT_HCODE_LOGOUT:
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_LOGOUT.";
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_LOGOUT  reset.";
        StopHeartbeat();
        if (core) {
            MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_LOGOUT  UninitLogout.";
            core->UninitLogout();
            MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_LOGOUT  OnLogoutIM begin.";
            if (!m_bChatOffline)
                LogoutIM();
            MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_LOGOUT  OnLogoutIM end.";
        }
        break;
    case E_EVENT_HCODE_LOGIN:
        // A failed automatic login answers too: a frame waiting for it shows.
        if (param0 == E_LOGEVENT_PARAM0_LOGIN_FAILED && core)
            core->ShowFrameOnLoginAnswer();
        break;
    case E_EVENT_HCODE_IM:
        if (param0 == E_IMEVENT_PARAM0_LOGOUT || param0 == E_IMEVENT_PARAM0_LOGIN_FAILED)
            m_bChatOffline = true;
        else if (param0 == E_IMEVENT_PARAM0_LOGIN_SUCCEED)
            m_bChatOffline = false;
        break;
    case E_EVENT_HCODE_TVR_CMD_SUCCESS:
        OnSuccess(param0, param1, param2, reinterpret_cast<const RequestUserData*>(param3));
        break;
    case E_EVENT_HCODE_TVR_CMD_ERROR:
        OnError(param0);
        break;
    default:
        break;
    }
    return 0;
}

void CTvrMainWnd::OnSuccess(intptr_t command, intptr_t payload, intptr_t count, const RequestUserData* request)
{
    const boost::shared_ptr<CMainWndCore> core = MainWndCore();
    IMainFrame* frame = core ? core->MainFrame() : nullptr;
    const int n = static_cast<int>(count);
    switch (command) {
    case E_TVRCMD_PARAMO_MY_INFO:
        ParseMyInfo(reinterpret_cast<const UserInfoRecord*>(payload), request);
        break;
    case E_TVRCMD_PARAMO_PING_SESSION: {
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_TVRCMD_PARAMO_PING_SESSION logoutAPP.";
        const std::wstring text = TakeText(payload);
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_TVRCMD_PARAMO_PING_SESSION: wstrInfo = " << text;
        if (text == L"login_repeat")
            OnKickout();
        break;
    }
    case E_TVRCMD_PARAMO_PING_HONOR:
        if (payload && frame)
            frame->SetUserLevel(reinterpret_cast<const HonorRecord*>(payload)->level);
        break;
    case E_TVRCMD_PARAMO_MY_BOUGHT_GAMES:
        if (core)
            core->OnParsePurchaseGames(reinterpret_cast<const GameInfoRecord*>(payload), n);
        break;
    case E_TVRCMD_PARAMO_NEW_BOUGHT_GAMES:
        // "Not bought" comes as the server's text with a count of 0; the
        // handler owns that text.
        if (payload && n == 0) {
            TakeText(payload);
            payload = 0;
        }
        if (core)
            core->OnParseNewBoughtGames(reinterpret_cast<const GameInfoRecord*>(payload), n, request);
        break;
    case E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES:
        ParseRecentlyPlayGame(reinterpret_cast<const GameInfoRecord*>(payload), n);
        break;
    case E_TVRCMD_PARAMO_MY_RECOMMEND_GAMES:
        if (core)
            core->OnParseRecommendGames(reinterpret_cast<const RecommendGameRecord*>(payload), n);
        break;
    case E_TVRCMD_PARAMO_REPORT_MY_GAME_PLAY_TIME:
        TakeText(payload);
        break;
    case E_TVRCMD_PARAMO_GAME_PC_CONFIG_LIST:
        if (core && payload)
            core->OnParsePCConfigList(reinterpret_cast<const PCConfigListSet*>(payload));
        break;
    case E_TVRCMD_PARAMO_GAME_CONFIG:
        if (core && payload)
            core->OnParseGameConfig(reinterpret_cast<const PCRequirementRecord*>(payload), n);
        break;
    case E_TVRCMD_PARAMO_CHECK_UPDATE:
        if (frame && payload)
            frame->OnUpdateInfo(*reinterpret_cast<const UpdateInfoRecord*>(payload));
        break;
    case E_TVRCMD_PARAMO_CLIENT_UUID: {
        const std::wstring uuid = TakeText(payload);
        if (core)
            core->OnParseClientUuid(uuid);
        break;
    }
    case E_TVRCMD_PARAMO_REGISTER_CLIENT: {
        const std::wstring uuid = TakeText(payload);
        if (core)
            core->OnParseRegisterWithPublicKey(uuid);
        break;
    }
    case E_TVRCMD_PARAMO_MY_BOUGHT_GAMES_PAGE:
        if (core)
            core->OnParsePurchasePage(reinterpret_cast<const ListPageRecord*>(payload));
        break;
    case E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES_PAGE:
        if (core)
            core->OnParseRecentlyPlayPage(reinterpret_cast<const ListPageRecord*>(payload));
        break;
    default:
        break;
    }
}

void CTvrMainWnd::OnError(intptr_t command)
{
    const boost::shared_ptr<CMainWndCore> core = MainWndCore();
    switch (command) {
    case E_TVRCMD_PARAMO_PING_SESSION:
        MW_LOG(Util::Log::Debug) << "CTvrMainWnd::OnEvent | E_EVENT_HCODE_TVR_CMD_ERROR "
                                    "E_TVRCMD_PARAMO_PING_SESSION error.";
        break;
    case E_TVRCMD_PARAMO_MY_BOUGHT_GAMES:
        if (core)
            core->OnPurchaseGamesFailed();
        break;
    case E_TVRCMD_PARAMO_RECENTLY_PLAY_GAMES:
        if (core)
            core->OnRecentlyPlayGamesFailed();
        break;
    case E_TVRCMD_PARAMO_GAME_CONFIG:
        if (core)
            core->OnGameConfigFailed();
        break;
    case E_TVRCMD_PARAMO_CHECK_UPDATE:
        if (core)
            core->OnCheckVersionFailed();
        break;
    default:
        break;
    }
}

void CTvrMainWnd::ParseMyInfo(const UserInfoRecord* user, const RequestUserData* request)
{
    if (!user || !request) {
        MW_LOG(Util::Log::Err) << "CTvrMainWnd::ParseMyInfo | puser is null.";
        return;
    }
    if (user->user_name[0] == L'\0') {
        MW_LOG(Util::Log::Err) << "CTvrMainWnd::ParseMyInfo | puser is error.";
        return;
    }
    const boost::shared_ptr<CMainWndCore> core = MainWndCore();
    if (!core)
        return;
    if (Tagged(request, TVR_TAG_GET_MYSELFINFO)) {
        OnLoginIM(user->user_name, user->user_id);
        core->SetUserInfo(user);
        core->OnLoginApp();
        core->OnPingSession();
        if (!m_heartbeat) {
            m_heartbeat = std::make_shared<CHeartbeatThread>([this] { return MainWndCore(); },
                                                             m_parts.heartbeatPeriodMs);
        }
    } else if (Tagged(request, "update_myselfinfo")) {
        core->SetUserInfo(user);
    }
}

void CTvrMainWnd::ParseRecentlyPlayGame(const GameInfoRecord* games, int count)
{
    const boost::shared_ptr<CMainWndCore> core = MainWndCore();
    if (!core) {
        MW_LOG(Util::Log::Err) << "CTvrMainWnd::ParseRecentlyPlayGame | m_pMainWndCore is null.";
        return;
    }
    core->OnParseRecentlyPlayGames(games, count);
}

void CTvrMainWnd::OnKickout()
{
    const boost::shared_ptr<CMainWndCore> core = MainWndCore();
    IMainFrame* frame = core ? core->MainFrame() : nullptr;
    if (frame && LookUp<void>(m_pAppCore, mainwnd::kTrayService))
        frame->PostMessage(MainFrameMsg::WM_MAINFRAME_TRAY_TIP, 1, 0);
    if (!core)
        return;
    if (auto* network = LookUp<IAPP_interface::INetwork>(m_pAppCore, mainwnd::kNetworkService))
        network->Logout();
    // The login window opens a second later, without blocking the loop meanwhile.
    std::weak_ptr<char> alive = m_lifeToken;
    m_parts.singleShot(kKickoutWaitMs, [this, alive] {
        if (alive.expired())
            return;
        if (boost::shared_ptr<CMainWndCore> current = MainWndCore())
            current->ShowLogin();
    });
}
