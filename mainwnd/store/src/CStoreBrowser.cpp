/*
 * Owns the store tab's embedded browser: it builds the store, user-centre, game and sign-on
 * addresses from the settings, and creates the browser lazily after the frame's first paint. Until
 * then Load parks the last address asked for in m_waitingUrl, which creation opens (wrapped in the
 * sign-on address when logged in). After each page load UpdateUICtrl records the current address
 * in m_lastUrl; sign-on and visibility then use it. Redirects and external opens are filtered to
 * web addresses. Destroy closes the browser and returns it to the service, and the destructor runs
 * it too.
 */
#include "store/CStoreBrowser.h"

#include "comm/TextConvert.h"
#include "desktop/PageOpener.h"
#include "duilib/UIQtWidget.h"
#include "store/IStoreFrame.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <QTimer>

#include <cstdlib>

namespace {

constexpr const char* kLog = "TVRMainWnd";
constexpr const wchar_t* kOpenBrowserPrefix = L"client://open-browser/";
constexpr int kResizeDelayMs = 40;

std::string UrlEncode(const std::string& text) {
    char* out = nullptr;
    // Encodes through the text library into a malloc'd buffer that is freed here. A failure yields
    // an empty string.
    const int n = lo_UrlEncodeA(&out, text.c_str(), static_cast<int>(text.size()));
    std::string encoded = n > 0 && out ? std::string(out, static_cast<size_t>(n)) : std::string();
    free(out);
    return encoded;
}

}  // namespace

CStoreBrowser::CStoreBrowser(IStoreFrame& frame) : m_frame(frame), m_calls(frame) {}

CStoreBrowser::~CStoreBrowser() { Destroy(); }

std::string CStoreBrowser::StoreRoot() { return Util::Settings::GetHost("StoreHost") + "/"; }

std::string CStoreBrowser::UserCenterPage(const char* path) { return Util::Settings::GetHost("UserCenterHost") + path; }

// Example: gameId 42 gives "<store host>/game/show/id/42". UpdateUICtrl matches this same prefix
// to detect game pages.
std::string CStoreBrowser::GamePage(int64_t gameId) { return StoreRoot() + "game/show/id/" + std::to_string(gameId); }

std::string CStoreBrowser::SignOnAddress(const std::string& sessionId, const std::string& returnTo) {
    std::string url = UserCenterPage("/user/login.do") + "?ssid=" + UrlEncode(sessionId);
    // The return address is added only when it contains a "/", so an empty or bare text adds no
    // "&r=". The session id is always URL-encoded.
    if (returnTo.find('/') != std::string::npos) url += "&r=" + UrlEncode(returnTo);
    return url;
}

void CStoreBrowser::Load(const std::string& url) {
    // With no browser, only a creation still waiting keeps the address, and the last call wins.
    // Otherwise the address is dropped.
    if (m_browser)
        m_browser->LoadURL(url.c_str());
    else if (m_creationWaiting)
        m_waitingUrl = url;
}

void CStoreBrowser::CreateChromeWndAfterFirstPaint(std::function<bool()> loggedIn) {
    // A second call while a browser exists or a creation is pending does nothing.
    if (m_browser || m_creationWaiting) return;
    m_creationWaiting = true;
    std::weak_ptr<int> alive = m_alive;
    auto create = [this, alive, loggedIn = std::move(loggedIn)] {
        if (!alive.lock()) return;
        m_creationWaiting = false;
        // An empty loggedIn function counts as logged out.
        CreateChromeWnd(loggedIn && loggedIn());
        // Cleared after creation, so later Loads go straight to the browser or are dropped.
        m_waitingUrl.clear();
    };
    // Called while the frame is made: whether it is to be shown is known once
    // its maker has returned to the loop.
    QTimer::singleShot(0, [this, alive, create] {
        if (!alive.lock()) return;
        // One more turn after the paint: what else waits on the frame's first
        // paint (the host's note that the frame is shown) goes before the
        // engine's start.
        auto nextTurn = [create] { QTimer::singleShot(0, create); };
        // CallAfterFirstPaint returning false means there is no frame window to wait for, so
        // creation happens immediately.
        if (!DuiLib::CallAfterFirstPaint(m_frame.FrameHandle(), nextTurn)) create();  // no window to wait for
    });
}

void CStoreBrowser::CreateChromeWnd(bool loggedIn) {
    if (m_browser) return;
    m_mgr = m_frame.BrowserMgr();
    IBrowserWnd* browser = m_mgr ? m_mgr->CreateBrowserWnd() : nullptr;
    if (!browser) {
        TVR_LOG_ERR(kLog) << "CStoreBrowser::CreateChromeWnd | m_pBrowserWnd is null.";
        return;
    }
    // The command hosts and cookie observers are registered before RegisterClientScheme and before
    // Create loads the first page.
    m_calls.RegisterWith(*browser);
    browser->RegisterClientScheme();

    std::string url, cookieFolder;
    if (loggedIn) {
        const std::string user = Util::StringEncoding::toUtf8(m_frame.UserName());
        const std::string sid = m_frame.SessionId();
        if (user.empty() || sid.empty()) {
            TVR_LOG_DEBUG(kLog) << "CStoreBrowser::CreateChromeWnd | username is null, or sid is null.";
            // Logged in but without a user name or session id: the browser is returned to the
            // service and m_browser stays null, so a later call may try again.
            m_mgr->DestroyBrowserWnd(browser);
            return;
        }
        // The pending address, if any, becomes the sign-on's return address. The user name names
        // the cookie folder, keeping each user's cookies apart.
        url = SignOnAddress(sid, m_waitingUrl);
        cookieFolder = user;
    } else {
        url = m_waitingUrl.empty() ? StoreRoot() : m_waitingUrl;
    }
    // Set before Create, so callbacks that arrive during creation see the browser.
    m_browser = browser;
    if (cookieFolder.empty())
        m_browser->Create(m_frame.FrameHandle(), kCreationRect, m_calls.LoadStartCallback(), m_calls.LoadEndCallback(),
                          m_calls.FocusCallback(), url.c_str(), 1);
    else
        m_browser->CreateWithCookiePath(m_frame.FrameHandle(), kCreationRect, m_calls.LoadStartCallback(),
                                        m_calls.LoadEndCallback(), m_calls.FocusCallback(), url.c_str(),
                                        cookieFolder.c_str(), 1);
    // One timer is made and reused; each creation restarts it, so the browser is fitted to the
    // frame 40 ms later. The timer belongs to this object, so it goes with it.
    if (!m_resizeTimer) {
        m_resizeTimer = std::make_unique<QTimer>();
        m_resizeTimer->setSingleShot(true);
        QObject::connect(m_resizeTimer.get(), &QTimer::timeout, m_resizeTimer.get(), [this] { ResizeToFrame(); });
    }
    m_resizeTimer->start(kResizeDelayMs);
}

void CStoreBrowser::ResizeToFrame() {
    if (m_browser) m_browser->ResizeToParent(m_frame.FrameHandle());
}

void CStoreBrowser::Destroy() {
    // Safe to call twice: the destructor runs it again after the frame's WM_DESTROY.
    if (!m_browser) return;
    m_browser->Close();
    if (m_mgr) m_mgr->DestroyBrowserWnd(m_browser);
    m_browser = nullptr;
}

void CStoreBrowser::UpdateUICtrl() {
    if (!m_browser) {
        TVR_LOG_ERR(kLog) << "CStoreBrowser::UpdateUICtrl | m_pBrowserWnd is null.";
        return;
    }
    // A page is shown only when the frame is visible and the store tab is selected; OnFrameShown
    // shows it later otherwise.
    if (m_frame.IsFrameVisible() && m_frame.IsStoreTabSelected()) m_browser->ShowWindow(DuiLib::SW_SHOW);
    m_browser->VisitCookies();
    m_lastUrl = m_browser->GetURL();
    const std::string gamePrefix = StoreRoot() + "game/show/id/";
    // A game page that finished loading while the library tab is selected marks the store tab as
    // selected.
    if (m_lastUrl.compare(0, gamePrefix.size(), gamePrefix) == 0 && !m_frame.IsStoreTabSelected()) m_frame.MarkStoreTab();
}

void CStoreBrowser::OnFrameShown() {
    // The last address is known once a page finished loading.
    if (m_browser && !m_lastUrl.empty() && m_frame.IsStoreTabSelected()) m_browser->ShowWindow(DuiLib::SW_SHOW);
}

void CStoreBrowser::SetSessionAfterLogin() {
    const std::string sid = m_frame.SessionId();
    if (sid.empty()) {
        TVR_LOG_ERR(kLog) << "CStoreBrowser::SetSessionAfterLogin | user sid is null.";
        return;
    }
    // After sign-on the browser returns to the page it was last on.
    const std::string url = SignOnAddress(sid, m_lastUrl);
    if (m_browser) {
        // The cookie folder switches to the user's own before the sign-on page loads, so the new
        // session's cookies go there.
        m_browser->SetCookiePath(Util::StringEncoding::toUtf8(m_frame.UserName()).c_str());
        m_browser->LoadURL(url.c_str());
        TVR_LOG_DEBUG(kLog) << "CStoreBrowser::SetSessionAfterLogin | sign-on, back to "
                            << Platform::PageOpener::LoggableAddress(m_lastUrl);
    }
    // Runs even when there is no browser yet.
    m_frame.BringToForegroundUnlessMinimized();
}

void CStoreBrowser::OnLoggedOut() { Load(StoreRoot()); }

void CStoreBrowser::ConfirmLogout() {
    TVR_LOG_DEBUG(kLog) << "CStoreBrowser::ConfirmLogout | Logout().";
    // The browser's logout page is loaded before the network logout is requested.
    Load(UserCenterPage("/user/logout.do"));
    m_frame.NetworkLogout();
}

void CStoreBrowser::OnRedirect(const std::wstring& url) {
    if (url.empty()) {
        TVR_LOG_ERR(kLog) << "CStoreBrowser::OnRedirect | wstrUrl is null.";
        return;
    }
    const std::wstring prefix = kOpenBrowserPrefix;
    if (url.compare(0, prefix.size(), prefix) == 0) {
        const std::wstring target = url.substr(prefix.size());
        if (Platform::PageOpener::IsWebAddress(target))
            m_frame.OpenUrl(target);
        else
            TVR_LOG_WARN(kLog) << "CStoreBrowser::OnRedirect | open-browser of a non-web address refused";
        return;
    }
    if (!Platform::PageOpener::IsWebAddress(url)) {
        const std::string text = Util::StringEncoding::toUtf8(url);
        const size_t colon = text.find(':');
        TVR_LOG_WARN(kLog) << "CStoreBrowser::OnRedirect | refused, scheme "
                           << (colon == std::string::npos || colon > 16 ? std::string("(none)") : text.substr(0, colon));
        return;
    }
    Load(Util::StringEncoding::toUtf8(url));
    // The store page is requested even when no browser exists and the address was dropped.
    m_frame.PostRequest(IStoreFrame::Request::ShowStorePage);
}

void CStoreBrowser::OpenGameDetailPage(int64_t gameId) {
    // Id 0 is refused here and in ShowNoBoughtMsg.
    if (gameId == 0) {
        TVR_LOG_ERR(kLog) << "CStoreBrowser::OpenGameDetailPage | lGameId is 0.";
        return;
    }
    Load(GamePage(gameId));
    m_frame.ShowStore();
}

void CStoreBrowser::ShowNoBoughtMsg(int64_t gameId) {
    if (gameId == 0) {
        TVR_LOG_ERR(kLog) << "CStoreBrowser::ShowNoBoughtMsg | lGameId is 0.";
        return;
    }
    // Only the button's result 1 (the "去购买" answer) opens the game page.
    if (m_frame.ShowQuestion(L"您还未购买该游戏！", L"去购买") == 1) OpenGameDetailPage(gameId);
}
