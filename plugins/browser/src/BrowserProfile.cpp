#include "BrowserProfile.h"

#include "ClientPage.h"
#include "ClientSchemeHandler.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace TvrChromeWnd {

namespace {

// The platform's web session id, set by its single sign-on page.
constexpr const char* kSessionIdCookie = "sid";

// Whether a cookie of domain is sent to host (host-only cookies carry the
// host itself, domain cookies a leading dot).
bool DomainMatches(const QString& domain, const QString& host) {
    if (domain.isEmpty())
        return false;
    if (domain.startsWith(QLatin1Char('.'))) {
        const QString bare = domain.mid(1);
        return host.compare(bare, Qt::CaseInsensitive) == 0 ||
               host.endsWith(domain, Qt::CaseInsensitive);
    }
    return host.compare(domain, Qt::CaseInsensitive) == 0;
}

}  // namespace

BrowserProfile::BrowserProfile(const QString& folder, const QString& userAgent) : m_folder(folder) {
    // The storage name only has to be unique among the process's profiles.
    const QString storageName = QStringLiteral("tvr-") +
        QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    // Parented to the application so that tests can see the engine's profiles.
    m_profile = new QWebEngineProfile(storageName, QCoreApplication::instance());
    m_profile->setObjectName(QStringLiteral("TvrBrowserProfile"));
    m_profile->setPersistentStoragePath(folder);
    m_profile->setCachePath(folder + QStringLiteral("/Cache"));
    // Persistent cookies are kept between runs. The engine writes session
    // cookies to the same file too (to restore them after a crash): the
    // destructor deletes them, and the platform's session id whatever its
    // expiry, before the engine ends and writes the file for the last time.
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    m_profile->setHttpUserAgent(userAgent);

    // A child of the profile: it lives exactly as long as the profile.
    m_profile->installUrlSchemeHandler("client", new ClientSchemeHandler(m_profile));

    // Pages never download files.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });

    QWebEngineCookieStore* store = m_profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
        m_cookies[CookieKey(c.name(), c.domain(), c.path())] = c;
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) {
        m_cookies.erase(CookieKey(c.name(), c.domain(), c.path()));
    });
    store->loadAllCookies();
}

BrowserProfile::~BrowserProfile() {
    for (const QPointer<QWebEngineView>& popup : m_popups) {
        if (popup) {
            if (auto* page = dynamic_cast<ClientPage*>(popup->page()))
                page->Detach();
            // Its page is its child and goes with it.
            popup->hide();
            popup->deleteLater();
        }
    }
    // The web session ends with the client: no session cookie, and no session
    // id of the platform even when it came with an expiry, is left in the
    // profile's cookie file. The engine carries these out in order before the
    // profile's store closes, which writes what is pending.
    QWebEngineCookieStore* store = m_profile->cookieStore();
    store->deleteSessionCookies();
    for (const auto& [key, cookie] : m_cookies) {
        if (cookie.name() == kSessionIdCookie)
            store->deleteCookie(cookie);
    }
    // Pages of this profile may still wait for their deferred deletion (posted
    // before this): the profile goes after them.
    m_profile->deleteLater();
}

std::map<std::string, std::string> BrowserProfile::CookieValues() const {
    std::map<std::string, std::string> values;
    for (const auto& [key, cookie] : m_cookies)
        values[cookie.name().toStdString()] = cookie.value().toStdString();
    return values;
}

QList<QNetworkCookie> BrowserProfile::CookiesOf(const QUrl& url) const {
    QList<QNetworkCookie> out;
    for (const auto& [key, cookie] : m_cookies) {
        if (DomainMatches(cookie.domain(), url.host()))
            out.append(cookie);
    }
    return out;
}

QWebEnginePage* BrowserProfile::OpenPopup() {
    auto* view = new QWebEngineView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("TvrBrowserPopup"));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setAcceptDrops(false);
    auto* page = new ClientPage(this, nullptr, view);
    view->setPage(page);
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    view->resize(1024, 700);
    view->show();
    m_popups.append(QPointer<QWebEngineView>(view));
    return page;
}

}  // namespace TvrChromeWnd
