/*
 * Implements one browser window for a DuiLib owner using a QWebEngineView, placed in a BrowserSlot
 * inside the owner's window and shown through a ClientPage in the profile that BrowserEngine hands
 * out. Init must come first, because it registers the window with the engine; Create then builds
 * the slot, view and page, and Close and Uninit take them down. Owner callbacks (load start and
 * end, focus, client-scheme commands) never run inside an engine signal: Post queues them on the
 * event loop and drops them once the window is gone or its page generation has moved on. Cookie
 * writes and client-scheme commands are accepted only for platform hosts.
 */
#include "CBrowserWnd.h"

#include "BrowserEngine.h"
#include "BrowserProfile.h"
#include "BrowserSlot.h"
#include "BrowserSwitches.h"
#include "ClientCommand.h"
#include "ClientPage.h"
#include "PlatformOrigins.h"
#include "ProfileFolder.h"
#include "duilib/UIBase.h"
#include "duilib/UIQtWidget.h"
#include "util/Log.h"

#include <QApplication>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace TvrChromeWnd {

namespace {

constexpr const char* kLog = "TvrChromeWnd";

// Scheme, host and port of a page: what the log may say of where a request
// came from.
std::string OriginText(const QUrl& url) {
    // Relative or empty addresses log as "(no page)" instead of an empty string.
    if (url.scheme().isEmpty())
        return "(no page)";
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// A null pointer gives an empty QUrl.
QUrl UrlOf(const char* utf8) { return QUrl(QString::fromUtf8(utf8 ? utf8 : "")); }

// The address whose cookies a caller may set or delete: only the platform's
// own hosts; any other is refused with a warning naming the caller.
std::optional<QUrl> CookieUrl(const char* address, const char* caller) {
    const QUrl url = UrlOf(address);
    if (!PlatformOrigins::IsPlatformUrl(url)) {
        TVR_LOG_WARN(kLog) << caller << " | refused for " << OriginText(url).c_str() << ", not a platform host";
        return std::nullopt;
    }
    return url;
}

}  // namespace

// Owns the focus connections and the queued calls. The owner pointer is cleared when the window is
// destroyed, and the lambdas check it before touching the window.
class CBrowserWnd::Context final : public QObject {
public:
    explicit Context(CBrowserWnd* o) : owner(o) {}
    CBrowserWnd* owner;
};

CBrowserWnd::CBrowserWnd() : m_context(new Context(this)) {}

CBrowserWnd::~CBrowserWnd() {
    // A window destroyed without Uninit still closes its page and gives its count back to the
    // engine.
    if (m_prepared || m_counted)
        Uninit();
    m_context->owner = nullptr;
    // This may run inside one of the context's own calls: it goes afterwards.
    m_context->deleteLater();
}

void CBrowserWnd::Post(std::function<void()> fn) {
    // Captured now: Create, Close and SetCookiePath each bump the generation. A load end posted at
    // generation 3 is dropped if Close has since moved it to 4.
    const unsigned generation = m_pageGeneration;
    Context* context = m_context;
    QTimer::singleShot(0, m_context, [this, context, generation, fn = std::move(fn)] {
        // The context outlives the window (deleteLater), so this check reads valid memory even
        // when the window has gone.
        if (!context->owner || generation != m_pageGeneration)
            return;
        fn();
    });
}

void CBrowserWnd::Init() {
    if (!m_prepared) {
        // Holds no switch: every setting read from it keeps the engine's default.
        m_commandLine = QStringList{QStringLiteral("service")};
        m_prepared = true;
    }
    // If AddWindow returns false, m_counted stays false, CurrentProfile returns null and Create
    // refuses; a later Init tries again.
    if (!m_counted)
        m_counted = BrowserEngine::Instance().AddWindow();
}

void CBrowserWnd::Uninit() {
    // Close comes first so the page is dropped before the window's engine count goes.
    Close();
    m_prepared = false;
    if (m_counted) {
        m_counted = false;
        BrowserEngine::Instance().RemoveWindow();
    }
}

// Does nothing: every call here comes from the Qt event loop, through Post or signal connections.
void CBrowserWnd::DoMessageLoopWork() {}

BrowserProfile* CBrowserWnd::CurrentProfile() {
    if (!m_counted)
        return nullptr;
    return BrowserEngine::Instance().Profile(m_profileName);
}

bool CBrowserWnd::HasBrowser() const { return m_prepared && m_page && m_view; }

void CBrowserWnd::Create(DuiLib::HWND parent, const DuiLib::RECT& rect, TvrBrowser::LoadCallback loadStart,
                         TvrBrowser::LoadCallback loadEnd, TvrBrowser::LoadCallback focus, const char* url, int) {
    // A second Create, or one before Init, is ignored.
    if (m_created || !m_prepared)
        return;
    QWidget* parentWidget = DuiLib::WidgetFromWindow(parent);
    if (!parentWidget) {
        TVR_LOG_ERR(kLog) << "CBrowserWnd::Create | the parent is no live window";
        return;
    }
    // Checked before anything is built, so a refusal leaves no slot or view behind.
    if (!CurrentProfile()) {
        TVR_LOG_ERR(kLog) << "CBrowserWnd::Create | the browser engine is not running";
        return;
    }
    // Calls still queued for an earlier page are dropped.
    ++m_pageGeneration;
    m_loadStart = std::move(loadStart);
    m_loadEnd = std::move(loadEnd);
    m_focus = std::move(focus);
    m_startUrl = UrlOf(url);

    // The slot keeps the owner's window as it was mapped; the view is placed in
    // it once its page is set (below).
    auto* slot = new BrowserSlot(parentWidget);
    // A DuiLib RECT holds edges: left 10 and right 110 give a width of 100.
    slot->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_slot = slot;
    auto* view = new QWebEngineView;
    view->setObjectName(QStringLiteral("TvrBrowserView"));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // Nothing dropped onto the browser loads (links, files).
    view->setAcceptDrops(false);
    m_view = view;

    Context* context = m_context;
    // The owner's focus callback runs from the event loop, not inside Qt's focus change.
    const auto focusTaken = [this] {
        Post([this] {
            auto cb = m_focus;
            if (cb)
                cb();
        });
    };
    QObject::connect(qApp, &QApplication::focusChanged, m_context, [this, context, focusTaken](QWidget*, QWidget* now) {
        // Only focus moving onto the view or a widget inside it counts.
        if (!context->owner || !m_view || !now || (now != m_view && !m_view->isAncestorOf(now)))
            return;
        focusTaken();
    });
    // The view's own window taking the keyboard (a click into the page) does
    // not change the application's focus widget: its window stays the owner's.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, m_context, [this, context, focusTaken](QWindow* now) {
        if (context->owner && m_view && now && now == m_view->windowHandle())
            focusTaken();
    });

    // Saved as the base against which ResizeToParent measures later changes to the parent's size.
    DuiLib::GetClientRect(parent, &m_parentRect);
    m_browserRect = rect;
    m_created = true;
    // The page is set before Embed, as BrowserSlot requires, so the view's window is OpenGL from
    // its start.
    MakePage(m_startUrl);
    slot->Embed(view);
}

void CBrowserWnd::CreateWithCookiePath(DuiLib::HWND parent, const DuiLib::RECT& rect,
                                       TvrBrowser::LoadCallback loadStart, TvrBrowser::LoadCallback loadEnd,
                                       TvrBrowser::LoadCallback focus, const char* url, const char* cookieFolder,
                                       int flag) {
    if (m_created)
        return;
    // The profile first, so that the page starts in it and loads once.
    SetCookiePath(cookieFolder);
    // Create checks m_created again and may still refuse; the profile name stays set either way.
    Create(parent, rect, std::move(loadStart), std::move(loadEnd), std::move(focus), url, flag);
}

void CBrowserWnd::MakePage(const QUrl& url) {
    BrowserProfile* profile = CurrentProfile();
    if (!profile || !m_view)
        return;
    auto* page = new ClientPage(profile, this);
    // Settings are applied before the page is set and loads, so the first load already uses them.
    ReadBrowserSettings(m_commandLine, page->settings());
    m_view->setPage(page);
    m_page = page;
    page->load(url);
}

void CBrowserWnd::DropPage() {
    if (!m_page)
        return;
    ClientPage* page = m_page;
    // Cleared before Stop, so anything that runs during Stop no longer sees this page as the
    // current one.
    m_page = nullptr;
    page->Detach();
    page->triggerAction(QWebEnginePage::Stop);
    // Deleted from the event loop, since this may run inside one of the page's own signals.
    page->deleteLater();
}

void CBrowserWnd::Close() {
    if (!m_created)
        return;
    // Nothing waits here: the load is stopped, its end is not reported any more
    // (the owner is closing), and the page goes from the event loop.
    ++m_pageGeneration;
    // Disconnects everything from these two signals to the context, so no focus report follows
    // Close.
    QObject::disconnect(qApp, &QApplication::focusChanged, m_context, nullptr);
    QObject::disconnect(qApp, &QGuiApplication::focusWindowChanged, m_context, nullptr);
    // The view goes with its slot.
    if (m_slot) {
        m_slot->hide();
        m_slot->deleteLater();
        m_slot = nullptr;
    }
    // The slot owns the view and deletes it when it is itself deleted later, so only the pointer
    // is dropped here.
    m_view = nullptr;
    DropPage();
    m_loadStart = nullptr;
    m_loadEnd = nullptr;
    m_focus = nullptr;
    m_created = false;
}

void CBrowserWnd::SetCookiePath(const char* folderName) {
    if (!folderName)
        return;
    const std::string name = ProfileFolderName(folderName);
    // The folder name is normalised first, so two spellings that give the same name cause no
    // reload.
    if (name == m_profileName)
        return;
    m_profileName = name;
    // Before Create only the name is kept, and the first page starts in that profile.
    if (!HasBrowser())
        return;
    // The page is made again in the new profile, where it loads its address.
    QUrl url = m_page->url();
    // A page with no address yet, or one showing a local file, restarts from the address Create
    // was given.
    if (url.isEmpty() || url.isLocalFile())
        url = m_startUrl;
    ++m_pageGeneration;
    DropPage();
    MakePage(url);
}

void CBrowserWnd::SetVersionCookie(const char* value, const char* address) {
    if (!value || !address)
        return;
    BrowserProfile* profile = CurrentProfile();
    if (!profile)
        return;
    const std::optional<QUrl> url = CookieUrl(address, "CBrowserWnd::SetVersionCookie");
    if (!url)
        return;
    // A session cookie: it lasts as long as the client runs.
    QNetworkCookie cookie(QByteArrayLiteral("client_version"), QByteArray(value));
    cookie.setPath(QStringLiteral("/"));
    // No expiry is set, which makes it a session cookie, and path "/" covers the whole host.
    profile->profile()->cookieStore()->setCookie(cookie, *url);
}

void CBrowserWnd::DeleteCookies(const char* address) {
    if (!address)
        return;
    BrowserProfile* profile = CurrentProfile();
    if (!profile)
        return;
    const std::optional<QUrl> url = CookieUrl(address, "CBrowserWnd::DeleteCookies");
    if (!url)
        return;
    for (const QNetworkCookie& cookie : profile->CookiesOf(*url)) {
        QUrl origin = *url;
        // Each cookie is deleted against an address with its own path, since a cookie set for
        // "/app" is not matched at "/". A cookie without a path uses "/".
        origin.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
        origin.setQuery(QString());
        origin.setFragment(QString());
        profile->profile()->cookieStore()->deleteCookie(cookie, origin);
    }
}

bool CBrowserWnd::VisitCookies() {
    if (!m_prepared)
        return false;
    BrowserProfile* profile = CurrentProfile();
    if (!profile)
        return false;
    // Read once: every callback in this pass sees the same snapshot of values.
    const std::map<std::string, std::string> values = profile->CookieValues();
    std::vector<std::string> names;
    // Names are copied and looked up again one by one, so a callback that registers or removes
    // names does not break the walk.
    for (const auto& entry : m_cookieCallbacks)
        names.push_back(entry.first);
    for (const std::string& name : names) {
        const auto registered = m_cookieCallbacks.find(name);
        if (registered == m_cookieCallbacks.end())
            continue;
        const TvrBrowser::CookieCallback callback = registered->second;
        const auto value = values.find(name);
        bool remove = false;
        // A cookie that is missing is reported as null, and the callback may set remove to
        // unregister itself.
        callback(value == values.end() ? nullptr : value->second.c_str(), 1, 1, &remove);
        if (remove)
            m_cookieCallbacks.erase(name);
    }
    return true;
}

void CBrowserWnd::RegisterCookieCallback(const char* name, TvrBrowser::CookieCallback callback) {
    if (!name || !callback)
        return;
    m_cookieCallbacks[name] = std::move(callback);
}

bool CBrowserWnd::RegisterClientScheme() {
    if (!m_prepared || !m_counted)
        return false;
    // Only sets a flag; OnClientAddress ignores commands until it is set, and Init must have
    // counted the window.
    m_schemeRegistered = true;
    return true;
}

void CBrowserWnd::RegisterSchemeCallback(const char* host, TvrBrowser::SchemeCallback callback) {
    if (!host || !callback)
        return;
    m_schemeCallbacks[host] = std::move(callback);
}

void CBrowserWnd::OnClientAddress(const QUrl& address, const QUrl& pageUrl) {
    // The fully encoded form: "%20" stays "%20" for the owner to decode.
    const std::string text = address.toString(QUrl::FullyEncoded).toStdString();
    if (!m_schemeRegistered) {
        TVR_LOG_WARN(kLog) << "CBrowserWnd::OnClientAddress | " << LoggableCommand(text).c_str()
                           << " ignored: the client scheme is not registered";
        return;
    }
    if (!PlatformOrigins::IsPlatformUrl(pageUrl)) {
        TVR_LOG_WARN(kLog) << "CBrowserWnd::OnClientAddress | " << LoggableCommand(text).c_str() << " refused from "
                           << OriginText(pageUrl).c_str() << ", not a platform host";
        return;
    }
    // Each command goes only to the callback registered for its host. An unknown host is logged
    // and dropped, not reported as an error.
    const auto found = m_schemeCallbacks.find(CommandHostOf(text));
    if (found == m_schemeCallbacks.end()) {
        TVR_LOG_INFO(kLog) << "CBrowserWnd::OnClientAddress | no callback for " << LoggableCommand(text).c_str();
        return;
    }
    TvrBrowser::SchemeCallback callback = found->second;
    // The callback and text are copied, so the call still runs if the map changes; it is dropped
    // if the page is replaced or closed first.
    Post([callback, text] { callback(text.c_str()); });
}

void CBrowserWnd::OnLoadStarted() {
    Post([this] {
        auto cb = m_loadStart;
        if (cb)
            cb();
    });
}

void CBrowserWnd::OnLoadEnded() {
    Post([this] {
        auto cb = m_loadEnd;
        if (cb)
            cb();
    });
}

void CBrowserWnd::LoadURL(const char* url) {
    if (!HasBrowser() || !url)
        return;
    m_page->load(UrlOf(url));
}

void CBrowserWnd::Reload(bool useCache) {
    if (!HasBrowser())
        return;
    // useCache true is an ordinary reload; false reloads bypassing the cache.
    m_page->triggerAction(useCache ? QWebEnginePage::Reload : QWebEnginePage::ReloadAndBypassCache);
}

std::string CBrowserWnd::GetURL() {
    if (!HasBrowser())
        return std::string();
    return m_page->url().toString(QUrl::FullyEncoded).toStdString();
}

void CBrowserWnd::ResizeToParent(DuiLib::HWND parent) {
    if (!m_view)
        return;
    DuiLib::RECT now;
    if (!DuiLib::GetClientRect(parent, &now))
        return;
    const DuiLib::RECT& old = m_parentRect;
    // The browser's left and top stay put while its right and bottom follow the parent's size. If
    // the parent's right edge goes from 800 to 900 with its left at 0, the browser's right edge
    // grows by 100.
    m_browserRect.right += (now.right - old.right) + (old.left - now.left);
    m_browserRect.bottom += (now.bottom - old.bottom) + (old.top - now.top);
    m_parentRect = now;
    if (m_slot)
        m_slot->Place(QRect(m_browserRect.left, m_browserRect.top, m_browserRect.right - m_browserRect.left,
                            m_browserRect.bottom - m_browserRect.top));
}

void CBrowserWnd::SetZoomLevel(double level) {
    if (!HasBrowser())
        return;
    // The level counts steps of 20 %: 0 is 100 %, 1 is 120 %, -1 is 83 %.
    m_page->setZoomFactor(std::clamp(std::pow(1.2, level), 0.25, 5.0));
}

void CBrowserWnd::SetFocus(bool focus) {
    if (!HasBrowser())
        return;
    // The view is a window of its own inside the owner's: the keyboard goes to
    // it by activating that window, and back to the owner's when it leaves.
    if (focus) {
        m_view->activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
    } else {
        m_view->clearFocus();
        // Activation goes back to the owner's top-level window only if the view's window still has
        // it, so focus that is already elsewhere is left alone.
        if (m_slot && QGuiApplication::focusWindow() == m_view->windowHandle())
            m_slot->window()->activateWindow();
    }
}

// Without a page this answers true, not the history's answer.
bool CBrowserWnd::CanGoBack() { return HasBrowser() ? m_page->history()->canGoBack() : true; }

bool CBrowserWnd::CanGoForward() { return HasBrowser() ? m_page->history()->canGoForward() : true; }

void CBrowserWnd::GoBack() {
    if (HasBrowser())
        m_page->triggerAction(QWebEnginePage::Back);
}

void CBrowserWnd::GoForward() {
    if (HasBrowser())
        m_page->triggerAction(QWebEnginePage::Forward);
}

void CBrowserWnd::ExecuteJavaScript(const char* script) {
    if (!HasBrowser() || !script)
        return;
    m_page->runJavaScript(QString::fromUtf8(script));
}

bool CBrowserWnd::ShowWindow(int showCommand) {
    if (!m_prepared || !m_slot)
        return false;
    // Any command other than SW_HIDE shows the slot; the owner only decides between hidden and
    // shown.
    if (showCommand == DuiLib::SW_HIDE)
        m_slot->hide();
    else
        m_slot->show();
    return true;
}

bool CBrowserWnd::EnableWindow(bool enable) {
    if (!m_prepared || !m_view)
        return false;
    // Turns input to the page on or off without hiding it.
    m_view->setEnabled(enable);
    return true;
}

}  // namespace TvrChromeWnd
