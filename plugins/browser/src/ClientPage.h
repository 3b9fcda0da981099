#pragma once
// The page of one browser: how the client's pages behave in the engine.
//   - a main-frame navigation to "client://" is refused (the page stays) and
//     reported to the window; other frames' requests fail in the profile's
//     scheme handler;
//   - a failed main-frame load shows the skin's "Html/page-404.shtml" instead
//     (never for an aborted load, an HTTP error status, a command or the error
//     page itself); the engine's own error page is off;
//   - a certificate error is accepted only when the chain verifies against the
//     deployment's CA file for the page's host (CertificateCheck);
//   - permissions are refused, images cannot be dragged out;
//   - pop-ups open in a top-level window of the same profile.
// User-interface thread only.
#include <QWebEnginePage>

namespace TvrChromeWnd {

class BrowserProfile;
class PageEvents;

class ClientPage final : public QWebEnginePage {
public:
    // events may be null (a pop-up: its commands reach nobody). The profile
    // outlives the page.
    ClientPage(BrowserProfile* profile, PageEvents* events, QObject* parent = nullptr);
    ~ClientPage() override;

    // The window or the profile lets the page go (it is deleted later): no
    // more reports, no more pop-ups.
    void Detach() {
        m_events = nullptr;
        m_profile = nullptr;
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnCertificateError(const QWebEngineCertificateError& error);
    void ShowErrorPage(const QUrl& failed);

    BrowserProfile* m_profile;
    PageEvents* m_events;
};

}  // namespace TvrChromeWnd
