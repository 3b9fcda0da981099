// The main-window service: the ITvrMainWnd operations, the signed-in session
// and the launcher parameters.
#include "CMainWndCore.h"

#include "ILoginWnd.h"
#include "INetwork.h"
#include "IRcMgr.h"
#include "ISettingWnd.h"
#include "host/UpdateReadiness.h"
#include "mainwnd/MainWndShared.h"
#include "mainwnd/MainFrameMessages.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

using mainwnd::LookUp;

namespace {

const wchar_t* const kMainWndTitle = L"托瓦伦";
constexpr int kMainWndWidth = 800;
constexpr int kMainWndHeight = 572;
constexpr int kNoLoginLauncherWaitMs = 1000;

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

}  // namespace

CMainWndCore::CMainWndCore(IAPP_interface::IAppCore* core, const MainWndParts& parts)
    : m_pAppCore(core), m_parts(MainWndParts::WithDefaults(parts)), m_notify(new RcMgr::RcNotifyDelegate)
{
    *m_notify += Util::MakeDelegate(this, &CMainWndCore::OnNotifyCall);
    if (m_parts.makeLocalConfigure)
        m_pLocalConfigure = m_parts.makeLocalConfigure();
    if (!m_pLocalConfigure)
        MW_LOG(Util::Log::Err) << "CMainWndCore::CMainWndCore | m_pLocalConfigure is null.";
}

CMainWndCore::~CMainWndCore()
{
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->DestroyWindow();
    delete m_pMainFrameWnd;
    m_pMainFrameWnd = nullptr;
    // Clear the private key from memory before the record goes.
    std::fill(m_ClientKeys.privateKey.begin(), m_ClientKeys.privateKey.end(), '\0');
}

template <class T>
T* CMainWndCore::Service(const wchar_t* name) const
{
    return LookUp<T>(m_pAppCore, name);
}

int CMainWndCore::Init()
{
    m_pMainWnd = this;
    if (!m_hRegister && m_pAppCore)
        m_hRegister = m_pAppCore->RegisterInterface(mainwnd::kMainWndService, m_pMainWnd);
    InitResManager(m_pAppCore);
    FreeUserInfo();
    if (!m_pGameManager && m_parts.makeGameLibrary)
        m_pGameManager = m_parts.makeGameLibrary();
    return 0;
}

void CMainWndCore::ReleaseGameManager() { m_pGameManager.reset(); }

void CMainWndCore::ReleaseLocalConfigure()
{
    std::shared_ptr<ILocalConfigure> collector;
    {
        Util::Lock hold(m_RequestLock);
        collector.swap(m_pLocalConfigure);
    }
    collector.reset();  // outside the lock: it joins the collector's thread
}

std::shared_ptr<ILocalConfigure> CMainWndCore::LocalConfigure() const
{
    Util::Lock hold(m_RequestLock);
    return m_pLocalConfigure;
}

void CMainWndCore::CancelResourceQueries()
{
    if (RcMgr::IRcMgr* resources = Service<RcMgr::IRcMgr>(mainwnd::kResourceService))
        resources->CancelQuery(m_notify);
}

void CMainWndCore::UnregisterService()
{
    if (m_hRegister && m_pAppCore)
        m_pAppCore->UnregisterInterface(m_hRegister);
    m_hRegister = nullptr;
}

void CMainWndCore::FreeUserInfo()
{
    Util::Lock hold(m_RequestLock);
    m_pUserInfo.reset();
}

void CMainWndCore::DestroyMainFrame()
{
    if (!m_pMainFrameWnd)
        return;
    m_pMainFrameWnd->DestroyWindow();
    delete m_pMainFrameWnd;
    m_pMainFrameWnd = nullptr;
}

bool CMainWndCore::IsLogin() const
{
    Util::Lock hold(m_RequestLock);
    return m_bLogin;
}

bool CMainWndCore::IsNetworkConnected() { return m_parts.isNetworkAlive && m_parts.isNetworkAlive(); }

void CMainWndCore::ShowFrameActivated()
{
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->Show(true, true);
}

void CMainWndCore::ShowFrameOnLoginAnswer()
{
    m_loginAnswered = true;
    if (m_userAreaAwaitsLogin) {
        m_userAreaAwaitsLogin = false;
        if (m_pMainFrameWnd)
            m_pMainFrameWnd->AwaitLoginAnswer(false);
    }
    if (!m_showOnLoginAnswer)
        return;
    m_showOnLoginAnswer = false;
    if (m_pMainFrameWnd) {
        m_pMainFrameWnd->Show(true, true);
        m_pMainFrameWnd->BringToForeground();
    }
}

bool CMainWndCore::CreateMainWnd(const std::wstring& commandLine)
{
    m_wstrLauncherParam = commandLine;
    bool show = true;
    if (commandLine.find(L"-autorun") != std::wstring::npos) {
        m_wstrLauncherParam.clear();
        show = false;
    }
    // Started again by the updater: no game to launch; the frame waits for the
    // automatic login below.
    const bool afterUpdate = commandLine.find(UpdateReadiness::kRestartSwitch) != std::wstring::npos;
    if (afterUpdate)
        m_wstrLauncherParam.clear();
    if (!m_wstrLauncherParam.empty())
        show = false;
    const bool online = IsNetworkConnected();

    if (m_bMainFrameCreated && m_pMainFrameWnd) {
        if (!online) {
            ShowFrameActivated();
            m_pMainFrameWnd->PostMessage(MainFrameMsg::WM_MAINFRAME_OFFLINE_NOTICE, 0, 0);
        } else {
            m_pMainFrameWnd->Show(show, show);
        }
        return true;
    }

    IMainFrame* frame = m_parts.makeFrame ? m_parts.makeFrame() : nullptr;
    if (!frame)
        return false;
    if (!frame->Create(kMainWndTitle, kMainWndWidth, kMainWndHeight)) {
        delete frame;
        return false;
    }
    m_pMainFrameWnd = frame;
    m_pMainFrameWnd->CenterWindow();
    // The automatic login of this start has not answered yet: the user area
    // shows neither the signed-out nor a signed-in user until it does, and a
    // frame the updater started again stays hidden until then.
    auto* loginSettings = Service<ISettingWnd>(TvrSettingWnd::kServiceName);
    const UserSetting* saved = loginSettings ? loginSettings->GetUserSetting() : nullptr;
    if (online && saved && saved->autoLogin && !m_loginAnswered) {
        m_userAreaAwaitsLogin = true;
        m_pMainFrameWnd->AwaitLoginAnswer(true);
        if (afterUpdate && show) {
            show = false;
            m_showOnLoginAnswer = true;
        }
        std::weak_ptr<char> alive = m_lifeToken;
        m_parts.singleShot(kAfterUpdateShowLimitMs, [this, alive] {
            if (!alive.expired())
                ShowFrameOnLoginAnswer();
        });
    }
    m_pMainFrameWnd->Show(show, show);
    if (show)
        m_pMainFrameWnd->BringToForeground();
    m_bMainFrameCreated = true;

    if (!online) {
        ShowFrameActivated();
        m_pMainFrameWnd->PostMessage(MainFrameMsg::WM_MAINFRAME_OFFLINE_NOTICE, 0, 0);
        return true;
    }

    if (!m_wstrLauncherParam.empty()) {
        if (auto* settings = Service<ISettingWnd>(TvrSettingWnd::kServiceName)) {
            const UserSetting* setting = settings->GetUserSetting();
            if (!setting || !setting->autoLogin) {
                // No automatic login: the game cannot start without the user.
                m_wstrLauncherParam.clear();
                ShowFrameActivated();
                std::weak_ptr<char> alive = m_lifeToken;
                m_parts.singleShot(kNoLoginLauncherWaitMs, [this, alive] {
                    if (alive.expired())
                        return;
                    MW_LOG(Util::Log::Debug) << "CMainWndCore::CreateMainWnd | luancher game OnLoginApp(). "
                                                "m_wstrLauncherParam = "
                                             << m_wstrLauncherParam;
                    ShowLogin();
                });
            }
        }
    }
    return true;
}

void CMainWndCore::HideMainWnd()
{
    if (m_pMainFrameWnd && m_pMainFrameWnd->HasWindow())
        m_pMainFrameWnd->Show(false, false);
}

void CMainWndCore::ExitApp()
{
    HideMainWnd();
    if (auto* login = Service<ILoginWnd>(TvrLoginWnd::kServiceName))
        login->CloseLogin();
    if (auto* network = Service<IAPP_interface::INetwork>(mainwnd::kNetworkService))
        network->Exit();
}

void CMainWndCore::GetUserId(std::wstring* userId)
{
    Util::Lock hold(m_RequestLock);
    if (userId && m_pUserInfo)
        *userId = m_pUserInfo->user_id;
}

void CMainWndCore::GetUserName(std::wstring* userName)
{
    Util::Lock hold(m_RequestLock);
    if (userName && m_pUserInfo)
        *userName = m_pUserInfo->user_name;
}

void CMainWndCore::OnTrayCommand(const std::wstring& command)
{
    if (!m_pMainFrameWnd || !m_pMainFrameWnd->HasWindow() || !m_pMainFrameWnd->IsEnabled())
        return;
    m_pMainFrameWnd->SelectTab(command);
    if (command == L"LButtondBLClk") {
        if (m_pMainFrameWnd->IsMinimized())
            m_pMainFrameWnd->Restore();
        else
            m_pMainFrameWnd->BringToForeground();
    }
}

void CMainWndCore::OnRedirect(const std::wstring& url)
{
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->OnRedirect(url);
}

void CMainWndCore::ShowTusiTip(const std::wstring& text)
{
    if (!m_pMainFrameWnd)
        return;
    auto* buffer = new wchar_t[256]();
    std::wcsncpy(buffer, text.c_str(), 254);
    m_pMainFrameWnd->PostMessage(MainFrameMsg::WM_MAINFRAME_SHOW_TUSI_TIP, reinterpret_cast<intptr_t>(buffer), 0);
}

void CMainWndCore::ShowLogin()
{
    auto* login = Service<ILoginWnd>(TvrLoginWnd::kServiceName);
    if (login && m_pMainFrameWnd)
        login->ShowLogin(m_pMainFrameWnd->Handle());
}

void CMainWndCore::ShowSetting()
{
    auto* settings = Service<ISettingWnd>(TvrSettingWnd::kServiceName);
    if (settings && m_pMainFrameWnd)
        settings->ShowSetting(m_pMainFrameWnd->Handle());
}

void CMainWndCore::GetSid(std::wstring& sid)
{
    sid.clear();
    auto* network = Service<IAPP_interface::INetwork>(mainwnd::kNetworkService);
    const char* text = network ? network->GetUserid() : nullptr;
    if (text && *text)
        sid = Util::StringEncoding::utf8ToUnicode(text);
}

void CMainWndCore::SetNetLost()
{
    {
        Util::Lock hold(m_RequestLock);
        m_bLogin = false;
    }
    m_bNetLost = true;
}

void CMainWndCore::OnLoginApp()
{
    std::wstring sid;
    GetSid(sid);
    {
        // The heartbeat reads these copies; it never asks the network service itself.
        Util::Lock hold(m_RequestLock);
        m_bLogin = true;
        m_sessionId = Util::StringEncoding::unicodeToMbcs(sid.c_str());
    }
    if (m_pMainFrameWnd && m_pMainFrameWnd->HasWindow()) {
        m_pMainFrameWnd->SetSignedIn(true);
        m_pMainFrameWnd->SetSessionAfterLogin();
    }
    ShowFrameOnLoginAnswer();
    m_bNetLost = false;
    if (!m_bUserDataLoaded)
        LoadUserGames();
    OnGetMyPurchaseGames();
    OnGetRecentlyPlayGames();
    OnGetMyRecommendGames();
    OnUploadUserConfigure();
    SaveTokenUserid();
    if (!m_wstrLauncherParam.empty())
        OnLauncherGame(m_wstrLauncherParam);
}

void CMainWndCore::UninitLogout()
{
    UninitUserData();
    {
        Util::Lock hold(m_RequestLock);
        m_bLogin = false;
        m_sessionId.clear();
    }
    m_wstrLauncherParam.clear();
    if (m_pMainFrameWnd && m_pMainFrameWnd->HasWindow())
        m_pMainFrameWnd->SetUserFace(Util::FilePathUtil::GetSkinPath() + L"MainWnd/btn_userface.png");
    FreeUserInfo();
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->SetLoginState(false);
}

void CMainWndCore::SetUserInfo(const UserInfoRecord* record)
{
    if (!record)
        return;
    {
        Util::Lock hold(m_RequestLock);
        m_pUserInfo = std::make_unique<UserInfoRecord>(*record);
    }
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->ShowLoginUser(record->user_nick);
    RcMgr::IRcMgr* resources = Service<RcMgr::IRcMgr>(mainwnd::kResourceService);
    if (!resources) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::SetUserInfo | pIRcMgr is null.";
        return;
    }
    if (record->user_avatar_2[0] == L'\0') {
        MW_LOG(Util::Log::Err) << "CMainWndCore::SetUserInfo | user_avatar_2 is null.";
        return;
    }
    resources->QueryResource(record->user_avatar_2, RcMgr::RC_TYPE_IMAGE, m_notify, nullptr, 1, true);
}

void CMainWndCore::SaveTokenUserid()
{
    auto* settings = Service<ISettingWnd>(TvrSettingWnd::kServiceName);
    std::wstring userId, userName;
    {
        Util::Lock hold(m_RequestLock);
        if (!settings || !m_pUserInfo)
            return;
        userId = m_pUserInfo->user_id;
        userName = m_pUserInfo->user_name;
    }
    auto* network = Service<IAPP_interface::INetwork>(mainwnd::kNetworkService);
    if (!network)
        return;
    std::string part1, part2, part3;
    network->GetToken(&part1, &part2, &part3);
    if (part1.empty() || part2.empty() || part3.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::SaveTokenUserid | token is null.";
        return;
    }
    settings->SetTokenAndUserid(userId, userName, Util::StringEncoding::utf8ToUnicode(part1.c_str()),
                                Util::StringEncoding::utf8ToUnicode(part2.c_str()),
                                Util::StringEncoding::utf8ToUnicode(part3.c_str()));
}

bool CMainWndCore::OnCheckLogin(const std::wstring& url)
{
    if (IsLogin()) {
        if (!url.empty())
            m_pMainWnd->OnRedirect(url);
        return true;
    }
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->PostMessage(MainFrameMsg::WM_MAINFRAME_SHOW_LOGIN, 0, 0);
    return false;
}

void CMainWndCore::ShowGameCdKeys(const std::wstring& cdKeys, const std::wstring& gameName,
                                  const std::wstring& logoUrl)
{
    if (cdKeys.empty())
        return;
    m_wstrCdKeys = cdKeys;
    m_wstrCdKeyGameName = gameName;
    m_wstrCdKeyLogoUrl = logoUrl;
    if (!logoUrl.empty()) {
        RcMgr::IRcMgr* resources = Service<RcMgr::IRcMgr>(mainwnd::kResourceService);
        if (!resources)
            return;
        resources->QueryResource(logoUrl.c_str(), RcMgr::RC_TYPE_IMAGE, m_notify, nullptr, 1, true);
        return;
    }
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->ShowCdKeyWnd(cdKeys, gameName, L"MainWnd/gengxin.png");
}

void CMainWndCore::OnNotifyCall(boost::shared_ptr<RcMgr::RcInfo> info, void*)
{
    std::wstring avatar;
    {
        Util::Lock hold(m_RequestLock);
        if (!m_pUserInfo) {
            MW_LOG(Util::Log::Err) << "CMainWndCore::OnNotifyCall | m_pUserInfo is null.";
            return;
        }
        avatar = m_pUserInfo->user_avatar_2;
    }
    if (!info)
        return;
    const int state = info->getState();
    if (state == RcMgr::RC_STATE_AVAILABLE) {
        if (EqualsNoCase(info->url, avatar)) {
            if (m_pMainFrameWnd)
                m_pMainFrameWnd->SetUserFace(info->localPath);
        } else if (EqualsNoCase(info->url, m_wstrCdKeyLogoUrl)) {
            if (m_pMainFrameWnd)
                m_pMainFrameWnd->ShowCdKeyWnd(m_wstrCdKeys, m_wstrCdKeyGameName, info->localPath);
        } else if (m_pMainFrameWnd) {
            Util::Lock hold(m_RecommendLock);
            for (size_t i = 0; i < m_pRecommendGames.size(); ++i)
                if (EqualsNoCase(info->url, m_pRecommendGames[i].gameLogo))
                    m_pMainFrameWnd->SetRecommendGame(static_cast<int>(i), L"", L"", info->localPath);
        }
    } else if (state == RcMgr::RC_STATE_NONE && EqualsNoCase(info->url, m_wstrCdKeyLogoUrl) && m_pMainFrameWnd) {
        m_pMainFrameWnd->ShowCdKeyWnd(m_wstrCdKeys, m_wstrCdKeyGameName, L"MainWnd/gengxin.png");
    }
}

std::wstring CMainWndCore::LauncherValue(const std::wstring& text)
{
    const size_t blank = text.find(L' ');
    if (blank == std::wstring::npos)
        return std::wstring();
    const std::wstring rest = text.substr(blank + 1);
    if (rest.empty() || rest[0] != L'"')
        return rest;
    // The host wraps an argument holding a blank, a tab or a quote in double
    // quotes and puts a backslash before each of its quotes; nothing else.
    std::wstring value;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == L'\\' && i + 1 < rest.size() && rest[i + 1] == L'"') {
            value += L'"';
            ++i;
        } else if (rest[i] == L'"') {
            return value;
        } else {
            value += rest[i];
        }
    }
    // No closing quote: an argument that ends with a backslash reads as an
    // escaped quote at the very end ("a b\"), else the text is not the host's.
    if (rest.size() >= 3 && rest.compare(rest.size() - 2, 2, L"\\\"") == 0) {
        value.back() = L'\\';
        return value;
    }
    return rest;
}

int64_t CMainWndCore::ParseLauncherParam(const std::wstring& text)
{
    if (text.find(L' ') == std::wstring::npos)
        return -1;
    std::wstring value = LauncherValue(text);
    const size_t next = value.find(L' ');
    if (next != std::wstring::npos)
        value.resize(next);
    return static_cast<int64_t>(std::wcstoll(value.c_str(), nullptr, 10));
}

void CMainWndCore::OnLauncherGame(const std::wstring& text)
{
    if (!IsLogin()) {
        ShowFrameActivated();
        ShowLogin();
        return;
    }
    MW_LOG(Util::Log::Debug) << "CMainWndCore::OnLauncherGame | wstrParam = " << text;
    // "-LG <executable path>": a local game's shortcut; the path (the rest of
    // the text, or the host's quoted argument) is the record's key. Only a
    // known local game is started.
    if (text.rfind(L"-LG ", 0) == 0) {
        const std::string key = Util::StringEncoding::unicodeToMbcs(LauncherValue(text).c_str());
        LocalGameRecord record;
        if (!m_pGameManager || key.empty() || !m_pGameManager->GetLocalGame(key, record)) {
            MW_LOG(Util::Log::Err) << "CMainWndCore::OnLauncherGame | no local game under the shortcut's path.";
            return;
        }
        m_pGameManager->LaunchLocalGame(key);
        if (m_pMainFrameWnd)
            m_pMainFrameWnd->SelectChannel(L"library");
        return;
    }
    const int64_t id = ParseLauncherParam(text);
    if (id == -1) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnLauncherGame | wstrParam is error, wstrParam = " << text;
        return;
    }
    if (!m_pGameManager)
        return;
    if (m_pGameManager->HasPurchaseItem(GAME_LIST_PURCHASED, id)) {
        MW_LOG(Util::Log::Debug) << "CMainWndCore::OnLauncherGame | enum_purchase_game has pGameItem = " << id;
        m_pGameManager->LaunchPurchaseGame(GAME_LIST_PURCHASED, id);
        if (m_pMainFrameWnd)
            m_pMainFrameWnd->SelectChannel(L"library");
        return;
    }
    MW_LOG(Util::Log::Debug) << "CMainWndCore::OnLauncherGame | OnCheckLauncherGameByGameId lGameId = " << id;
    OnCheckLauncherGameByGameId(id);
}

void CMainWndCore::OnLauncherRecentlyGame()
{
    if (m_wstrLauncherParam.empty())
        return;
    const int64_t id = ParseLauncherParam(m_wstrLauncherParam);
    if (id == -1) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnLauncherRecentlyGame | m_wstrLauncherParam is error, "
                                  "m_wstrLauncherParam = "
                               << m_wstrLauncherParam;
        return;
    }
    if (m_pGameManager && m_pGameManager->HasPurchaseItem(GAME_LIST_RECENT_PURCHASED, id))
        m_pGameManager->LaunchPurchaseGame(GAME_LIST_RECENT_PURCHASED, id);
}
