#pragma once
// One persistent browser profile (cookies, storage, cache) in a folder of the
// browser cache folder, shared by every window that uses that folder, with a
// mirror of its cookie store and the pop-up windows its pages opened.
//
// User-interface thread only. Made and released by BrowserEngine.
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <tuple>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace TvrChromeWnd {

class BrowserProfile final : public QObject {
public:
    // folder: the profile's own folder (made 0700 before the engine uses it);
    // userAgent: the client's user agent.
    BrowserProfile(const QString& folder, const QString& userAgent);
    // Closes the pop-ups; the engine's profile object goes after the pages that
    // are still being deleted.
    ~BrowserProfile() override;

    QWebEngineProfile* profile() const { return m_profile; }
    const QString& folder() const { return m_folder; }

    // The cookies seen so far, name -> value (a later cookie of the same name
    // replaces an earlier one).
    std::map<std::string, std::string> CookieValues() const;
    // Every cookie that would be sent to url's host.
    QList<QNetworkCookie> CookiesOf(const QUrl& url) const;

    // A new top-level window of this profile for a page's pop-up; its page.
    QWebEnginePage* OpenPopup();

private:
    using CookieKey = std::tuple<QByteArray, QString, QString>;  // name, domain, path

    QString m_folder;
    QWebEngineProfile* m_profile = nullptr;  // deleted later, after its pages
    std::map<CookieKey, QNetworkCookie> m_cookies;
    QList<QPointer<QWebEngineView>> m_popups;
};

}  // namespace TvrChromeWnd
