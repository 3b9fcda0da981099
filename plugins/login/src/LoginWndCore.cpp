#include "LoginWndCore.h"

#include "EventIds.h"
#include "IEvent.h"
#include "ISettingWnd.h"
#include "ITvrReqCore.h"
#include "LoginFrameWnd.h"
#include "LoginHosts.h"
#include "MainFrameHandOver.h"
#include "RegisterWnd.h"
#include "host/TVRActionReport.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <memory>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TvrLoginWnd";

// The levels the network service's login events reach (0 to 4).
constexpr uint32_t kLoginEventLevels = 4;

template <class T>
T* Service(IAPP_interface::IAppCore* core, const wchar_t* name) {
    void* found = nullptr;
    return core && core->QueryInterface(name, &found) == 0 ? static_cast<T*>(found) : nullptr;
}

RequestUserData Tagged(const char* tag) {
    RequestUserData data{};
    std::strncpy(data.tag, tag, sizeof data.tag - 1);
    return data;
}

std::string Utf8(const std::wstring& text) { return Util::StringEncoding::toUtf8(text); }

}  // namespace

CLoginWndCore::CLoginWndCore(IAPP_interface::IAppCore* core) : m_app(core), m_queued(std::make_unique<QObject>()) {}

CLoginWndCore::~CLoginWndCore() = default;

void CLoginWndCore::Init() {
    if (auto* events = Service<IAPP_interface::IEvent>(m_app, L"core_eventmagr"))
        m_eventHandlerRegistered = events->RegisterHandler(3, this) == 0;
    if (m_app) m_handle = m_app->RegisterInterface(TvrLoginWnd::kServiceName, static_cast<ILoginWnd*>(this));
    m_pNetwork = Service<IAPP_interface::INetwork>(m_app, L"core_network");
    if (!m_pNetwork) {
        TVR_LOG_ERR(kLog) << "CLoginWndCore::Init | m_pNetwork is NULL";
        return;
    }
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::Init | m_pNetwork initialize notify message.";
    m_pNetwork->OnNotifyNetworkLoginSucceed += Util::MakeDelegate(this, &CLoginWndCore::OnNotifyLoginSucceed);
    m_pNetwork->OnNotifyNetworkLoginFailed += Util::MakeDelegate(this, &CLoginWndCore::OnNotifyLoginFailed);
    m_dlMgr = fd::DownloadManagerFactory::getDownloadManager();
    if (m_dlMgr) {
        m_dlMgr->OnTaskErrorNotify += Util::MakeDelegate(this, &CLoginWndCore::OnDownloadError);
        m_dlMgr->OnTaskCompletedNotify += Util::MakeDelegate(this, &CLoginWndCore::OnDownloadCompleted);
    }
    AutoLogin();
}

void CLoginWndCore::AutoLogin() {
    auto* settings = Service<ISettingWnd>(m_app, TvrSettingWnd::kServiceName);
    UserSetting* saved = settings ? settings->GetUserSetting() : nullptr;
    if (!saved || !saved->autoLogin) return;
    m_autoLoginPending = true;
    int result;
    const wchar_t* reason;
    if (!saved->token.empty()) {
        const auto parts = SplitToken(saved->token);
        m_userName = saved->userName;
        m_password = saved->passWord;
        m_savePassword = saved->savePassWord;
        m_autoLogin = saved->autoLogin;
        result = OnLoginByToken(parts[0], parts[1], parts[2]);
        // The platform's own word for a token it does not take.
        reason = L"登录凭证无效";
    } else {
        result = OnLoginByPassword(saved->userName, saved->passWord, saved->savePassWord, saved->autoLogin);
        // A saved password whose stored text was changed reads as empty; the
        // login window then shows the name with an empty password field. With
        // no password kept at all there is no refusal to tell: the user signs
        // in when they choose, as before.
        if (!saved->savePassWord)
            reason = nullptr;
        else
            reason = saved->userName.empty() ? L"请输入通行证名称" : L"请输入密码";
    }
    if (result == 0) return;
    // Refused at once: no notification will end the pending state, nor tell the
    // user, nor answer those who wait for the login (the main frame's user
    // area). They hear the failed-login event a refusal of the platform sends,
    // and the login window opens with the reason.
    m_autoLoginPending = false;
    TellRefusedAtOnceLater();
    if (!reason) return;
    m_refusal = Refusal{0, 0, reason};
    ShowRefusalLater();
}

void CLoginWndCore::TellRefusedAtOnceLater() {
    // From the event loop, as the network service's own login events come: at
    // the plug-in's start-up the main window's plug-in may not listen yet.
    // Queued before the login window's modal loop, so the frame is told first.
    QTimer::singleShot(0, m_queued.get(), [this] {
        if (auto* events = Service<IAPP_interface::IEvent>(m_app, L"core_eventmagr"))
            events->SendEvent(E_EVENT_HCODE_LOGIN, E_LOGEVENT_PARAM0_LOGIN_FAILED, 0, 0, 0, kLoginEventLevels);
    });
}

void CLoginWndCore::Uninit() {
    if (m_dlMgr) {
        m_dlMgr->OnTaskErrorNotify -= Util::MakeDelegate(this, &CLoginWndCore::OnDownloadError);
        m_dlMgr->OnTaskCompletedNotify -= Util::MakeDelegate(this, &CLoginWndCore::OnDownloadCompleted);
        m_dlMgr.reset();
    }
    if (m_pNetwork) {
        TVR_LOG_DEBUG(kLog) << "CLoginWndCore::Uninit | m_pNetwork uninitialize notify message.";
        m_pNetwork->OnNotifyNetworkLoginSucceed -= Util::MakeDelegate(this, &CLoginWndCore::OnNotifyLoginSucceed);
        m_pNetwork->OnNotifyNetworkLoginFailed -= Util::MakeDelegate(this, &CLoginWndCore::OnNotifyLoginFailed);
    } else {
        TVR_LOG_ERR(kLog) << "CLoginWndCore::Uninit | m_pNetwork is NULL";
    }
    if (m_eventHandlerRegistered) {
        if (auto* events = Service<IAPP_interface::IEvent>(m_app, L"core_eventmagr")) events->UnregisterHandler(this);
        m_eventHandlerRegistered = false;
    }
    // The windows may outlive the service while the library unloads: they stop
    // calling it.
    if (m_pLoginWnd) m_pLoginWnd->DetachCore();
    if (m_pRegisterWnd) m_pRegisterWnd->DetachCore();
}

std::array<std::wstring, 3> CLoginWndCore::SplitToken(const std::wstring& token) {
    std::array<std::wstring, 3> parts;
    const std::wstring sep = TvrSettingWnd::kTokenSeparator;
    const size_t first = token.find(sep);
    if (first == std::wstring::npos) return parts;
    const std::wstring rest = token.substr(first + sep.size());
    const size_t second = rest.find(sep);
    parts[0] = token.substr(0, first);
    if (second == std::wstring::npos) return parts;
    parts[1] = rest.substr(0, second);
    parts[2] = rest.substr(second + sep.size());
    return parts;
}

bool CLoginWndCore::ShowLogin(HWND parent) {
    if (m_autoLoginPending) return true;
    if (m_pLoginWnd) {
        // One login window at a time: the open one comes to the front.
        m_pLoginWnd->ShowWindow(true, true);
        return true;
    }
    m_parent = parent;
    auto* wnd = new CLoginFrameWnd(this);
    if (!wnd->CreateWithShadow(parent, L"登录")) {
        // Nothing was made: the window never reaches its final message.
        delete wnd;
        return false;
    }
    wnd->SetOwnerHwnd(parent);
    wnd->CenterWindow();
    wnd->ShowModal();
    return true;
}

void CLoginWndCore::Logout() {
    if (m_pNetwork) m_pNetwork->Logout();
}

void CLoginWndCore::CloseLogin() {
    if (m_pLoginWnd && m_registerWndOpen && m_pRegisterWnd) m_pRegisterWnd->Close(1);
    if (m_loginWndShown && m_pLoginWnd) m_pLoginWnd->Close(1);
}

int CLoginWndCore::OnLoginByPassword(const std::wstring& userName, const std::wstring& password, bool savePassword,
                                     bool autoLogin) {
    m_userName = userName;
    m_password = password;
    m_savePassword = savePassword;
    m_autoLogin = autoLogin;
    if (!m_pNetwork) return -1;
    return m_pNetwork->Login(Utf8(userName).c_str(), Utf8(password).c_str(), nullptr);
}

int CLoginWndCore::OnLoginByCode(const std::wstring& code) {
    if (code.empty()) {
        TVR_LOG_ERR(kLog) << "CLoginWndCore::OnLoginByCode | code is null.";
        return -1;
    }
    if (!m_pNetwork) return -1;
    return m_pNetwork->LoginByCode(Utf8(m_userName).c_str(), Utf8(m_password).c_str(), Utf8(code).c_str(),
                                   m_sid.c_str(), nullptr);
}

int CLoginWndCore::OnLoginByToken(const std::wstring& part1, const std::wstring& part2, const std::wstring& part3) {
    if (part1.empty() || part2.empty() || part3.empty()) {
        TVR_LOG_ERR(kLog) << "CLoginWndCore::OnLoginByToken | token is null.";
        return -1;
    }
    if (!m_pNetwork) return -1;
    return m_pNetwork->LoginByToken(Utf8(part1).c_str(), Utf8(part2).c_str(), Utf8(part3).c_str(), nullptr);
}

int CLoginWndCore::CancelLogin() { return m_pNetwork ? m_pNetwork->CancelLogin() : -1; }

int CLoginWndCore::OnNotifyLoginSucceed(void*) {
    m_sid.clear();
    m_autoLoginPending = false;
    m_refusal.reset();
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnNotifyLoginSucceed | Login end success!!!";
    if (auto* settings = Service<ISettingWnd>(m_app, TvrSettingWnd::kServiceName))
        settings->SetLoginUserInfo(m_userName, m_password, m_savePassword, m_autoLogin);
    CloseLogin();
    CTVRReportHelper(ACT_LOGIN_SUCCESS, m_app);
    return 0;
}

int CLoginWndCore::OnNotifyLoginFailed(void* word, std::string message) {
    const bool automatic = m_autoLoginPending;
    m_autoLoginPending = false;
    const auto code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word));
    TVR_LOG_ERR(kLog) << "CLoginWndCore::OnNotifyLoginFailed | Login Failed, lCode= " << code
                      << ", hCode=" << (code >> 16);
    Refusal refusal{static_cast<uint16_t>(code >> 16), static_cast<uint16_t>(code & 0xFFFF),
                    Util::StringEncoding::fromUtf8(message)};
    if (m_pLoginWnd) {
        m_pLoginWnd->DisplayError(refusal.hCode, refusal.lCode, refusal.message);
    } else if (automatic) {
        // Nobody typed anything: the refusal is told in a login window.
        m_refusal = std::move(refusal);
        ShowRefusalLater();
    }
    return 0;
}

std::optional<CLoginWndCore::Refusal> CLoginWndCore::TakeAutoLoginRefusal() {
    std::optional<Refusal> taken;
    taken.swap(m_refusal);
    return taken;
}

void CLoginWndCore::ShowRefusalLater() {
    // Not from inside the network service's notification nor the plug-in's
    // start-up (the main frame is made after every plug-in is loaded): the
    // modal loop runs from the event loop, as the main window's own requests do.
    QTimer::singleShot(0, m_queued.get(), [this] {
        if (!m_refusal || m_pLoginWnd) return;
        // Without a main frame yet the refusal waits for the next ShowLogin.
        if (const HWND frame = FindWindow(TvrHandOver::kMainFrameClass, nullptr)) ShowLogin(frame);
    });
}

int CLoginWndCore::OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t, intptr_t) {
    if (hcode == E_EVENT_HCODE_TVR_CMD_LOGIN && (param0 == 448 || param0 == 449)) {
        // The request core hands over a new string; it is ours to delete.
        std::unique_ptr<std::wstring> owned(reinterpret_cast<std::wstring*>(param1));
        const std::wstring text = owned ? *owned : std::wstring();
        if (param0 == 448) {
            m_sid = Utf8(text);
            // The session id guards the captcha: it is not logged.
            TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnEvent | 获取登陆session成功";
            if (!m_sid.empty())
                OnRefreshVerifyCode();
            else
                TVR_LOG_ERR(kLog) << "CLoginWndCore::OnEvent | sid is null.";
        } else {
            TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnEvent | 刷新验证码地址成功";
            OnDownloadVerifyPic(text);
        }
    } else if (hcode == E_EVENT_HCODE_TVR_CMD_ERROR) {
        if (param0 == 448) TVR_LOG_ERR(kLog) << "CLoginWndCore::OnEvent | 获取登陆session失败。";
        if (param0 == 449) TVR_LOG_ERR(kLog) << "CLoginWndCore::OnEvent | 刷新验证码地址失败。";
    }
    return 0;
}

void CLoginWndCore::OnRefreshVerifyCode() {
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnRefreshVerifyCode | 开始刷新验证码.";
    if (m_sid.empty()) {
        OnGetLoginSid();
        return;
    }
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnRefreshVerifyCode | 获取验证码.";
    auto* reqCore = Service<ITvrReqCore>(m_app, L"tvr_reqcore");
    ITvrReqMethod* methods = reqCore ? reqCore->GetReqMethod() : nullptr;
    if (!methods) return;
    const RequestUserData tag = Tagged("refresh_verfiycode");
    methods->RefreshVerifyCode(m_sid.c_str(), &tag);
}

void CLoginWndCore::OnGetLoginSid() {
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnGetLoginSid | 获取sessionid.";
    auto* reqCore = Service<ITvrReqCore>(m_app, L"tvr_reqcore");
    ITvrReqMethod* methods = reqCore ? reqCore->GetReqMethod() : nullptr;
    if (!methods) return;
    const RequestUserData tag = Tagged("get_loginsid");
    methods->GetLoginSid(&tag);
}

void CLoginWndCore::OnDownloadVerifyPic(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnDownloadVerifyPic | 开始下载验证码图片.";
    std::string address = TvrLoginWnd::AccountBase() + Utf8(path);
    if (address.size() > TvrLoginWnd::kMaxAddress) address.resize(TvrLoginWnd::kMaxAddress);
    m_captchaAddress = address;
    if (!m_dlMgr) return;
    uint32_t taskId = 0;
    const int result = m_dlMgr->createDownloadTask(0, address.c_str(), "", 0, &taskId, "returntype=image", 1);
    if (result != 0) {
        TVR_LOG_WARN(kLog) << "CLoginWndCore::OnDownloadVerifyPic | createDownloadTask error, nRet=" << result;
        return;
    }
    m_dlMgr->startTask(taskId, 1);
}

std::wstring CLoginWndCore::VerifyCodePath() {
    return Util::FilePathUtil::GetPictureCachePath() + L"image/VerifyCode.png";
}

void CLoginWndCore::OnDownloadCompleted(unsigned int, boost::shared_ptr<fd::DownloadTaskInfo>& task) {
    if (!task) {
        TVR_LOG_WARN(kLog) << "CLoginWndCore::OnDownloadCompleted | infoPtr is null.";
        return;
    }
    bool windowOpen = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Another task, or an older captcha that a newer request replaced.
        if (task->mErrorCode != 0 || m_captchaAddress.empty() || task->mUrl != m_captchaAddress) return;
        windowOpen = m_loginHwnd != nullptr;
    }
    // The picture is written and decoded without the lock: the user-interface
    // thread takes it to ask for a picture and to open or close the login
    // window, and never waits for a file or a decoder. The engine fires its
    // notifications from one thread, so one completion writes the file at a time.
    TVR_LOG_DEBUG(kLog) << "CLoginWndCore::OnDownloadCompleted | 下载验证码 Completed.";
    Util::FilePathUtil::CreatePath(Util::FilePathUtil::GetPictureCachePath() + L"image/");
    const std::wstring path = VerifyCodePath();
    const std::string file = Util::StringEncoding::toUtf8(path);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(task->mData.data(), static_cast<std::streamsize>(task->mData.size()));
        if (!out) {
            TVR_LOG_ERR(kLog) << "CLoginWndCore::OnDownloadCompleted | cannot write the picture.";
            return;
        }
    }
    if (!windowOpen) return;
    // Whatever format the server sent becomes PNG; a picture that does not
    // decode is not shown.
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(task->mData.data()), static_cast<int>(task->mData.size())) ||
        !image.save(QString::fromStdString(file), "PNG")) {
        TVR_LOG_ERR(kLog) << "CLoginWndCore::OnDownloadCompleted | the picture cannot be read.";
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // The window closed, or a newer request came, while the picture was decoded.
    if (!m_loginHwnd || task->mUrl != m_captchaAddress) return;
    // This is the download thread: the window is updated on its own thread.
    PostOwnedMessage(m_loginHwnd, kMsgVerifyPicture, std::make_unique<std::wstring>(path));
}

void CLoginWndCore::OnDownloadError(unsigned int, boost::shared_ptr<fd::DownloadTaskInfo>& task) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!task) {
        TVR_LOG_WARN(kLog) << "CLoginWndCore::OnDownloadError | infoPtr is null.";
        return;
    }
    // The download core tells every listener of every failed task: only the
    // current captcha picture is this window's (as in OnDownloadCompleted).
    if (m_captchaAddress.empty() || task->mUrl != m_captchaAddress) return;
    TVR_LOG_ERR(kLog) << "CLoginWndCore::OnDownloadError | 下载验证码 Error, mErrorCode = "
                      << static_cast<int>(task->mErrorCode);
}

void CLoginWndCore::PostActivation(const std::string&, const std::string&) {
    if (m_pLoginWnd) PostMessage(m_pLoginWnd->GetHWND(), kMsgOpenActivation, 0, 0);
}

void CLoginWndCore::OnLoginWndCreated(CLoginFrameWnd* wnd, HWND hWnd) {
    m_pLoginWnd = wnd;
    m_loginWndShown = true;
    std::lock_guard<std::mutex> lock(m_lock);
    m_loginHwnd = hWnd;
}

void CLoginWndCore::OnLoginWndDestroyed(CLoginFrameWnd* wnd) {
    if (m_pLoginWnd != wnd) return;
    m_pLoginWnd = nullptr;
    m_loginWndShown = false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_loginHwnd = nullptr;
}

void CLoginWndCore::OnRegisterWndOpened(CRegisterWnd* wnd) {
    m_pRegisterWnd = wnd;
    m_registerWndOpen = true;
}

void CLoginWndCore::OnRegisterWndDestroyed(CRegisterWnd* wnd) {
    if (m_pRegisterWnd != wnd) return;
    m_pRegisterWnd = nullptr;
    m_registerWndOpen = false;
}
