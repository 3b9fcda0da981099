#pragma once
// Which web pages speak for the platform: those whose origin is one of the
// platform's host settings. Only they may call "client://" commands and have
// the client set or delete their cookies.
//
// Any thread (the settings lock themselves); the settings are read at each call.
class QUrl;

namespace TvrChromeWnd {

class PlatformOrigins {
public:
    // True when url is http or https and its host and port are those of a
    // platform host setting (StoreHost, UserCenterHost, RegistrationHost,
    // AccountHost, TradeHost, InterfaceHost, PortalDomain, FaqPageAddress). A
    // setting that names its scheme also fixes the scheme; a missing or empty
    // setting names no origin.
    static bool IsPlatformUrl(const QUrl& url);
};

}  // namespace TvrChromeWnd
