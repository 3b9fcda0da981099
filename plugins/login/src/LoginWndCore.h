#pragma once
// CLoginWndCore: the login service "call_tvrloginwnd". It logs the user in
// through "core_network" (by password, by password and captcha, or by the
// saved token), runs the automatic login at start-up, gets the captcha session
// and address through "tvr_reqcore" (448, 449), downloads the captcha picture
// through the shared download task manager and hands the login to the settings
// service after a success. Behind it stand the login window and the
// registration window, which it creates and forgets when they are destroyed.
//
// Threads: everything runs on the user-interface thread except the download
// notifications, which arrive on the download engine's thread. m_lock guards
// what those touch: the captcha picture address and the login window's handle;
// it is held only to read or change them, never across a file or a decode.
// The engine thread never touches a window, it posts the picture's path to the
// login window's handle.
#include "IAppCore.h"
#include "IDownloadTaskManager.h"
#include "IEventHandler.h"
#include "ILoginWnd.h"
#include "INetwork.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CLoginFrameWnd;
class QObject;
class CRegisterWnd;
class CLicenseWnd;

class CLoginWndCore : public ILoginWnd, public IAPP_interface::IEventHandler {
public:
    explicit CLoginWndCore(IAPP_interface::IAppCore* core);
    ~CLoginWndCore();
    CLoginWndCore(const CLoginWndCore&) = delete;
    CLoginWndCore& operator=(const CLoginWndCore&) = delete;

    void Init();
    void Uninit();

    // ILoginWnd
    bool ShowLogin(DuiLib::HWND parent) override;
    void Logout() override;
    void CloseLogin() override;

    // IEventHandler: 902 and 903 for commands 448 and 449.
    int OnEvent(uint32_t hcode, intptr_t param0, intptr_t param1, intptr_t param2, intptr_t param3) override;

    // The windows' operations; each returns what the network service returned,
    // -1 when it cannot be asked.
    int OnLoginByPassword(const std::wstring& userName, const std::wstring& password, bool savePassword,
                          bool autoLogin);
    int OnLoginByCode(const std::wstring& code);
    int OnLoginByToken(const std::wstring& part1, const std::wstring& part2, const std::wstring& part3);
    int CancelLogin();
    void OnRefreshVerifyCode();
    void OnGetLoginSid();
    void OnDownloadVerifyPic(const std::wstring& path);
    // Opens the activation page through the login window (message 1125).
    void PostActivation(const std::string& userName, const std::string& password);

    // Network notifications (user-interface thread).
    int OnNotifyLoginSucceed(void* unused);
    int OnNotifyLoginFailed(void* word, std::string message);
    // Download notifications (engine thread).
    void OnDownloadCompleted(unsigned int taskId, boost::shared_ptr<fd::DownloadTaskInfo>& task);
    void OnDownloadError(unsigned int taskId, boost::shared_ptr<fd::DownloadTaskInfo>& task);

    // The windows tell the core when they come and go.
    void OnLoginWndCreated(CLoginFrameWnd* wnd, DuiLib::HWND hWnd);
    void OnLoginWndDestroyed(CLoginFrameWnd* wnd);
    void OnRegisterWndOpened(CRegisterWnd* wnd);
    void OnRegisterWndDestroyed(CRegisterWnd* wnd);
    void OnLicenseWndOpened(CLicenseWnd* wnd) { m_pLicenseWnd = wnd; }
    void OnLicenseWndDestroyed(CLicenseWnd* wnd) {
        if (m_pLicenseWnd == wnd) m_pLicenseWnd = nullptr;
    }
    // The licence window that is open, or null.
    CLicenseWnd* GetLicenseWnd() const { return m_pLicenseWnd; }

    IAPP_interface::IAppCore* GetCore() const { return m_app; }
    CLoginFrameWnd* GetLoginWnd() const { return m_pLoginWnd; }
    // The registration window that is open, or null.
    CRegisterWnd* GetRegisterWnd() const { return m_pRegisterWnd; }
    bool IsAutoLoginPending() const { return m_autoLoginPending; }
    const std::string& SessionId() const { return m_sid; }

    // The refusal of the automatic login that no login window has shown yet
    // (the next login window shows it, once); empty when none. A refusal of
    // the client's own (the saved login cannot be sent) has both codes 0.
    struct Refusal {
        uint16_t hCode = 0;
        uint16_t lCode = 0;
        std::wstring message;
    };
    std::optional<Refusal> TakeAutoLoginRefusal();

    // "a#|#b#|#c" → {a, b, c}; parts that are not there stay empty.
    static std::array<std::wstring, 3> SplitToken(const std::wstring& token);
    // Where the captcha picture is kept: <picture cache>image/VerifyCode.png.
    static std::wstring VerifyCodePath();

private:
    void AutoLogin();
    // After a refused automatic login (by the platform, or at once because the
    // saved login cannot be sent): the login window opens over the main frame
    // from the event loop, so the user reads why.
    void ShowRefusalLater();
    // After an automatic login refused at once: the failed-login event that a
    // refusal of the platform sends, from the event loop.
    void TellRefusedAtOnceLater();

    IAPP_interface::IAppCore* m_app;
    boost::shared_ptr<fd::IDownloadTaskManager> m_dlMgr;
    void* m_handle = nullptr;
    IAPP_interface::INetwork* m_pNetwork = nullptr;
    bool m_eventHandlerRegistered = false;

    // User-interface thread only.
    CLoginFrameWnd* m_pLoginWnd = nullptr;
    CRegisterWnd* m_pRegisterWnd = nullptr;
    CLicenseWnd* m_pLicenseWnd = nullptr;
    bool m_registerWndOpen = false;
    bool m_loginWndShown = false;
    bool m_autoLoginPending = false;
    DuiLib::HWND m_parent = nullptr;
    std::wstring m_userName;
    std::wstring m_password;
    bool m_savePassword = false;
    bool m_autoLogin = false;
    std::string m_sid;  // captcha session, UTF-8
    std::optional<Refusal> m_refusal;
    // The context of calls queued to the event loop: they are dropped with it,
    // when the core goes (with the library's code).
    std::unique_ptr<QObject> m_queued;

    // Guarded by m_lock (the download engine's thread reads them).
    std::mutex m_lock;
    std::string m_captchaAddress;
    DuiLib::HWND m_loginHwnd = nullptr;
};

// Messages of the login window (the activation page, the registration page,
// the licence window, and the captcha picture posted from the download thread
// with its path as an owned std::wstring).
inline constexpr DuiLib::UINT kMsgOpenRegister = 1124;
inline constexpr DuiLib::UINT kMsgOpenActivation = 1125;
inline constexpr DuiLib::UINT kMsgOpenLicense = 2000;
inline constexpr DuiLib::UINT kMsgVerifyPicture = DuiLib::WM_APP + 1130;
