#include "ClientPage.h"

#include "BrowserProfile.h"
#include "CertificateCheck.h"
#include "PageEvents.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"
#include "duilib/UIManager.h"

#include <QFileInfo>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace TvrChromeWnd {

namespace {

constexpr const char* kLog = "TvrChromeWnd";
// Chromium's net::ERR_ABORTED: the load was stopped or replaced by another.
constexpr int kErrAborted = -3;

// Images are not dragged out of the client's pages (they would land on the
// desktop as files); text and links still drag.
constexpr const char* kNoImageDragScript =
    "document.addEventListener('dragstart', function (e) {"
    "  var t = e.target;"
    "  if (t && t.nodeType === 1 && (t.tagName === 'IMG' || t.querySelector && t.querySelector('img')))"
    "    e.preventDefault();"
    "}, true);";

QUrl ErrorPageUrl() {
    const std::wstring skin = DuiLib::CPaintManagerUI::GetResourcePath().GetData();
    std::wstring path = skin;
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    path += L"Html/page-404.shtml";
    return QUrl::fromLocalFile(QString::fromStdWString(path));
}

}  // namespace

ClientPage::ClientPage(BrowserProfile* profile, PageEvents* events, QObject* parent)
    : QWebEnginePage(profile->profile(), parent), m_profile(profile), m_events(events) {
    QWebEngineSettings* s = settings();
    // Our own error page replaces the engine's.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);

    QWebEngineScript noImageDrag;
    noImageDrag.setName(QStringLiteral("tvr-no-image-drag"));
    noImageDrag.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noImageDrag.setWorldId(QWebEngineScript::ApplicationWorld);
    noImageDrag.setRunsOnSubFrames(true);
    noImageDrag.setSourceCode(QString::fromLatin1(kNoImageDragScript));
    scripts().insert(noImageDrag);

    connect(this, &QWebEnginePage::loadingChanged, this, &ClientPage::OnLoadingChanged);
    connect(this, &QWebEnginePage::certificateError, this, &ClientPage::OnCertificateError);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
}

ClientPage::~ClientPage() = default;

bool ClientPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (url.scheme() == QLatin1String("client")) {
        // The page calls the client; it never goes there.
        if (isMainFrame && m_events)
            m_events->OnClientAddress(url, this->url());
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* ClientPage::createWindow(WebWindowType) { return m_profile ? m_profile->OpenPopup() : nullptr; }

void ClientPage::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    // A command the page refused to follow starts and ends a load of its own in
    // the engine; it is no page of the owner's.
    if (info.url().scheme() == QLatin1String("client"))
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (m_events)
            m_events->OnLoadStarted();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (m_events)
            m_events->OnLoadEnded();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    if (m_events)
        m_events->OnLoadEnded();
    // A server's own error answer is shown as it came; a stopped or replaced
    // load is no failure; a command never loads; the error page failing to
    // load must not load itself again.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() == kErrAborted ||
        info.url() == ErrorPageUrl() || info.isErrorPage())
        return;
    TVR_LOG_INFO(kLog) << "ClientPage::OnLoadingChanged | load failed (" << info.errorCode() << ") for "
                       << info.url().host().toStdString().c_str() << "; showing the error page";
    ShowErrorPage(info.url());
}

void ClientPage::ShowErrorPage(const QUrl&) {
    const QUrl page = ErrorPageUrl();
    if (!QFileInfo::exists(page.toLocalFile())) {
        TVR_LOG_ERR(kLog) << "ClientPage::ShowErrorPage | missing " << page.toLocalFile().toStdString().c_str();
        return;
    }
    load(page);
}

void ClientPage::OnCertificateError(const QWebEngineCertificateError& error) {
    QWebEngineCertificateError e = error;
    const std::string caFile = Util::Settings::Get("CaFile");
    if (e.isOverridable() && CertificateCheck::VerifiesAgainst(e.certificateChain(), e.url().host(), caFile)) {
        // The engine's own certificate lines stay off the terminal (EngineLog.h):
        // the decision is logged here.
        TVR_LOG_INFO(kLog) << "ClientPage::OnCertificateError | certificate of "
                           << e.url().host().toStdString().c_str() << " accepted: issued by the CaFile authority ("
                           << e.description().toStdString().c_str() << ")";
        e.acceptCertificate();
        return;
    }
    TVR_LOG_WARN(kLog) << "ClientPage::OnCertificateError | certificate of " << e.url().host().toStdString().c_str()
                       << " refused: " << e.description().toStdString().c_str();
    e.rejectCertificate();
}

}  // namespace TvrChromeWnd
