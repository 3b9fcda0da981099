#include "RegisterWnd.h"

#include "IBrowserMgr.h"
#include "LoginFrameWnd.h"
#include "LoginHosts.h"
#include "LoginWndCore.h"
#include "desktop/PageOpener.h"
#include "host/TVRActionReport.h"
#include "logincontrols/LoginControls.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QByteArray>

#include <cstring>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TvrLoginWnd";
constexpr UINT_PTR kLoadingTimer = 1002;
// With the 40 ms period set in OnLayoutBuilt, the 12 frames make one turn of the animation about
// every 480 ms.
constexpr int kFrames = 12;
// User-interface thread only; the registration window's own counter.
int g_loadingFrame = 0;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The browser hands the command over percent-encoded (a blank is "%20", a
// Chinese character its UTF-8 bytes as "%XX"): each field is decoded after
// the split, so an encoded comma stays inside its field.
std::string Decoded(const std::string& field) {
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(field)).toStdString();
}

}  // namespace

// Between 0 and kFrames inclusive: after the last frame is drawn the counter reads 12 until the
// next tick resets it.
int RegisterProgressFrame() { return g_loadingFrame; }

CRegisterWnd::CRegisterWnd(CLoginWndCore* core, std::string startAddress)
    : m_core(core), m_startAddress(std::move(startAddress)) {}

CControlUI* CRegisterWnd::CreateCustomControl(LPCTSTR pstrClass) {
    CDialogBuildCallbackEx callback;
    return callback.CreateControl(pstrClass);
}

// Looked up again on every call; null when the core, its app or the browser service is missing, so
// every caller checks.
IBrowserMgr* CRegisterWnd::BrowserMgr() const {
    void* found = nullptr;
    IAPP_interface::IAppCore* app = m_core ? m_core->GetCore() : nullptr;
    return app && app->QueryInterface(TvrBrowser::kServiceName, &found) == 0 ? static_cast<IBrowserMgr*>(found)
                                                                              : nullptr;
}

void CRegisterWnd::OnLayoutBuilt() {
    BindClosePair(L"Btnclose", L"bkclose", L"file='MainWnd\\bk_close.png'");
    m_loading = m_pm.FindControl(L"loadingprogress");
    // The animation plays until the page covers it, and alone when there is
    // no browser service.
    SetTimer(m_hWnd, kLoadingTimer, 40);
    if (!m_browser) CreateBrowser();
}

void CRegisterWnd::CreateBrowser() {
    IBrowserMgr* mgr = BrowserMgr();
    if (!mgr) return;  // frame and animation only
    m_browser = mgr->CreateBrowserWnd();
    if (!m_browser) return;
    m_browser->RegisterClientScheme();
    // OnFinalMessage resets m_alive, so these copies expire and a callback that fires after the
    // window is gone does nothing.
    const std::weak_ptr<int> alive = m_alive;
    const HWND self = m_hWnd;
    // Each command is posted to this window: one that arrives after the window
    // is gone is dropped with the message.
    auto forward = [alive, self](const char* address) {
        if (alive.expired() || !address) return;
        PostOwnedMessage(self, kMsgPageCommand, std::make_unique<std::string>(address));
    };
    for (const char* host :
         {"close-window", "personalization-saveorskip", "open-browser", "register-license", "activation-success"})
        m_browser->RegisterSchemeCallback(host, forward);
    m_browser->Create(m_hWnd, kBrowserRect, {}, [alive, this] {
        if (!alive.expired()) UpdateUICtrl();
    }, {}, m_startAddress.c_str(), 0);
}

void CRegisterWnd::UpdateUICtrl() {
    if (!m_browser) {
        TVR_LOG_ERR(kLog) << "CRegisterWnd::UpdateUICtrl | m_pBrowserWnd is null.";
        return;
    }
    ++m_pagesLoaded;
    m_browser->ShowWindow(5);
    const std::string url = m_browser->GetURL();
    // "activation" is tested first, so an address containing both words gets the activation title.
    if (url.find("activation") != std::string::npos)
        SetWindowText(m_hWnd, L"激活");
    else if (url.find("init_setting") != std::string::npos)
        SetWindowText(m_hWnd, L"设置");
}

void CRegisterWnd::ExecuteJavaScript(const char* script) {
    if (m_browser) m_browser->ExecuteJavaScript(script);
}

void CRegisterWnd::Report(int actionId) {
    if (m_core) CTVRReportHelper(actionId, m_core->GetCore());
}

bool CRegisterWnd::PageOfRegistrationHost() {
    if (!m_browser) return false;
    const std::string page = m_browser->GetURL();
    const std::string origin = TvrLoginWnd::RegistrationBase();
    // For a base B, "B", "B/x" and "B?x" pass, while "Bother/x" fails: the character after the
    // base must be the end, '/' or '?'.
    return StartsWith(page, origin.c_str()) &&
           (page.size() == origin.size() || page[origin.size()] == '/' || page[origin.size()] == '?');
}

void CRegisterWnd::LogInActivated() {
    // Nothing activated: the network service would refuse an empty account.
    if (!m_core || m_userName.empty() || m_password.empty()) return;
    // Neither the password nor automatic login is kept for this login.
    m_core->OnLoginByPassword(Util::StringEncoding::fromUtf8(m_userName), Util::StringEncoding::fromUtf8(m_password),
                              false, false);
}

void CRegisterWnd::OnCommand(const std::string& address) {
    if (StartsWith(address, "client://close-window")) {
        // The slash after the host is part of the command.
        if (!StartsWith(address, "client://close-window/")) return;
        Report(ACT_REG_RET_LOGIN);
        // The login window's view is reset before this window closes, so the user returns to a
        // fresh login form.
        if (m_core && m_core->GetLoginWnd()) m_core->GetLoginWnd()->ResetLoginView();
        Close(1);
    } else if (StartsWith(address, "client://activation-success")) {
        if (!PageOfRegistrationHost()) {
            TVR_LOG_WARN(kLog) << "CRegisterWnd::OnCommand | activation-success from another page ignored.";
            return;
        }
        const std::string prefix = "client://activation-success/";
        const std::string fields = StartsWith(address, prefix.c_str()) ? address.substr(prefix.size()) : std::string();
        const size_t comma = fields.find(',');
        m_userName = Decoded(fields.substr(0, comma));
        const std::string rest = comma == std::string::npos ? std::string() : fields.substr(comma + 1);
        const size_t second = rest.find(',');
        m_password = Decoded(rest.substr(0, second));
        m_third = Decoded(second == std::string::npos ? std::string() : rest.substr(second + 1));
        m_activated = true;
    } else if (StartsWith(address, "client://personalization-saveorskip")) {
        if (!PageOfRegistrationHost()) {
            TVR_LOG_WARN(kLog) << "CRegisterWnd::OnCommand | personalization-saveorskip from another page ignored.";
            return;
        }
        const size_t dash = address.find('-');
        const std::string afterDash = dash == std::string::npos ? std::string() : address.substr(dash + 1);
        const size_t slash = afterDash.find('/');
        const std::string choice = slash == std::string::npos ? std::string() : afterDash.substr(slash + 1);
        CLoginWndCore* core = m_core;
        Close(1);
        if (core && core->GetLoginWnd()) core->GetLoginWnd()->Close(1);
        if (choice == "save")
            Report(ACT_SPCESET_SAVE);
        else if (choice == "skip")
            Report(ACT_SPCESET_SKIP);
        // Sent for every such command, after the save or skip report; any other choice sends only
        // this one.
        Report(ACT_SPCESET_CLOSE);
        // The login is sent only once both windows have been asked to close.
        LogInActivated();
    } else if (StartsWith(address, "client://open-browser/")) {
        const std::string page = address.substr(std::strlen("client://open-browser/"));
        // Only http and https addresses reach the system browser; anything else is logged and
        // dropped.
        if (StartsWith(page, "http://") || StartsWith(page, "https://"))
            Platform::PageOpener::OpenUrl(Util::StringEncoding::fromUtf8(page));
        else
            TVR_LOG_WARN(kLog) << "CRegisterWnd::OnCommand | open-browser: not a web address.";
    } else if (StartsWith(address, "client://register-license")) {
        // This window travels as wParam, so the login window knows which registration window asked
        // for the licence.
        if (m_core && m_core->GetLoginWnd())
            DuiLib::PostMessage(m_core->GetLoginWnd()->GetHWND(), kMsgOpenLicense, reinterpret_cast<WPARAM>(this), 0);
    }
}

void CRegisterWnd::Notify(TNotifyUI& msg) {
    // Only a click on the close button counts; every other notification is ignored.
    if (msg.sType != L"click" || !msg.pSender || msg.pSender->GetName() != L"Btnclose") return;
    CloseByUser();
}

void CRegisterWnd::CloseByUser() {
    // The login window hid itself for this page and still runs its modal loop
    // over the main frame: it closes too, or the frame would stay disabled.
    CLoginWndCore* core = m_core;
    Close(1);
    if (core && core->GetLoginWnd()) core->GetLoginWnd()->Close(1);
    Report(ACT_REG_CLOSE);
    // The login follows only an activation-success command, whose stored fields LogInActivated
    // still checks for emptiness.
    if (m_activated) LogInActivated();
}

void CRegisterWnd::CloseBrowser() {
    if (!m_browser) return;
    m_browser->Close();
    // When the browser service is gone, the browser is closed and the pointer is only dropped.
    if (IBrowserMgr* mgr = BrowserMgr()) mgr->DestroyBrowserWnd(m_browser);
    m_browser = nullptr;
}

LRESULT CRegisterWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    switch (uMsg) {
    case kMsgPageCommand:
        bHandled = true;
        if (auto* address = reinterpret_cast<const std::string*>(wParam)) OnCommand(*address);
        return 0;
    case WM_TIMER:
        if (wParam != kLoadingTimer) return 0;
        bHandled = true;
        // The reset comes before drawing, so only frames 0 to 11 are shown: at 11 the counter
        // draws frame 11 and becomes 12, and the next tick starts again at 0.
        if (g_loadingFrame >= kFrames) g_loadingFrame = 0;
        if (m_loading) m_loading->SetBkImage(ProgressFrameImage(g_loadingFrame).c_str());
        ++g_loadingFrame;
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            bHandled = true;
            CloseByUser();
        }
        return 0;
    case WM_SYSCOMMAND:
        // The window manager's close (and Alt+F4).
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            bHandled = true;
            CloseByUser();
        }
        return 0;
    case WM_CLOSE:
        KillTimer(m_hWnd, kLoadingTimer);
        // CloseBrowser nulls m_browser, so the second call in OnFinalMessage returns at once.
        CloseBrowser();
        return 0;  // the frame closes the shadow
    case WM_SIZE:
        // The browser follows every change of the window's size.
        if (m_browser) m_browser->ResizeToParent(m_hWnd);
        return 0;
    default:
        return 0;
    }
}

void CRegisterWnd::OnFinalMessage(HWND hWnd) {
    KillTimer(hWnd, kLoadingTimer);
    CloseBrowser();
    // Expiring the callbacks' weak pointers here, before the delete, keeps late browser callbacks
    // from reaching a freed window.
    m_alive.reset();
    CFramedDialog::OnFinalMessage(hWnd);
    // The core clears its pointer only if it still refers to this window.
    if (m_core) m_core->OnRegisterWndDestroyed(this);
    // The window owns itself; nothing may touch it after this line.
    delete this;
}
