#include "PlatformOrigins.h"

#include "HostSettings.h"
#include "util/Settings.h"

#include <QString>
#include <QUrl>

#include <string>

namespace TvrChromeWnd {

namespace {

// The page hosts of the platform; their values are parsed the way the service
// API reads them, so both agree on what a host setting names.
constexpr tolvaren::HostEntry kPageHosts[] = {
    tolvaren::HOST_STORE,   tolvaren::HOST_REGISTRATION, tolvaren::HOST_ACCOUNT,       tolvaren::HOST_TRADE,
    tolvaren::HOST_INTERFACE, tolvaren::HOST_PORTAL_DOMAIN, tolvaren::HOST_FAQ_PAGE,
};
// Page hosts the service API does not use; without a setting they are absent.
constexpr const char* kExtraPageHosts[] = {"UserCenterHost", "PassportHost", "PlayerZoneHost"};

bool HasScheme(const std::string& value) {
    const QString v = QString::fromStdString(value).toLower();
    return v.startsWith(QLatin1String("http://")) || v.startsWith(QLatin1String("https://"));
}

// Whether page lies on the host the setting's value names. A value without a
// scheme is read with the page's scheme.
bool SameOrigin(const QUrl& page, const std::string& base) {
    const QUrl host(QString::fromStdString(base));
    if (!host.isValid() || host.host().isEmpty())
        return false;
    const int defaultPort = page.scheme() == QLatin1String("https") ? 443 : 80;
    const int hostDefault = host.scheme() == QLatin1String("https") ? 443 : 80;
    return host.scheme() == page.scheme() && host.host().compare(page.host(), Qt::CaseInsensitive) == 0 &&
           host.port(hostDefault) == page.port(defaultPort);
}

}  // namespace

bool PlatformOrigins::IsPlatformUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (url.host().isEmpty())
        return false;
    const std::string pageScheme = scheme.toStdString();
    for (const tolvaren::HostEntry entry : kPageHosts) {
        // Only what the deployment names: the service API's fallback for a
        // missing setting (the development platform) is trusted by no page.
        if (Util::Settings::Get(tolvaren::HostSettings::name(entry)).empty())
            continue;
        if (SameOrigin(url, tolvaren::HostSettings::base(entry, pageScheme)))
            return true;
    }
    for (const char* key : kExtraPageHosts) {
        std::string value = Util::Settings::Get(key);
        if (value.empty())
            continue;
        if (!HasScheme(value))
            value = pageScheme + "://" + value;
        if (SameOrigin(url, value))
            return true;
    }
    return false;
}

}  // namespace TvrChromeWnd
