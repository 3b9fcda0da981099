#pragma once
// The platform's hosts, read from the deployment settings. A host setting is
// "host[:port]" or, with its scheme, "https://host[:port]" (a path may follow).
//
// A missing setting falls back to the development platform on this machine
// (logged once per setting), so an unconfigured client sends nothing off the
// machine:
//   PortalDomain      tolvaren.local
//   StoreHost, RegistrationHost, TradeHost, InterfaceHost    127.0.0.1:18080
//   AccountHost       127.0.0.1:18443 (HTTPS)
//   IMServerHost      127.0.0.1
//   FaqPageAddress    127.0.0.1:18080/faq
//
// Thread safety: any thread (the settings lock themselves).
#include <string>

namespace tolvaren {

enum HostEntry : int {
    HOST_PORTAL_DOMAIN = 0,
    HOST_STORE = 1,
    HOST_REGISTRATION = 2,
    HOST_TRADE = 3,
    HOST_IM_SERVER = 4,
    HOST_FAQ_PAGE = 5,
    HOST_ACCOUNT = 6,
    HOST_INTERFACE = 7,
};

class HostSettings {
public:
    // The setting's text (or its default), without a trailing '/'.
    static std::string value(HostEntry entry);
    // "scheme://host[:port]" for a request the client composes with scheme
    // ("http" or "https"). A scheme in the setting is used instead, except that a
    // composed "https" is never lowered to "http".
    static std::string base(HostEntry entry, const std::string& scheme);
    // The setting's name ("StoreHost"...).
    static const char* name(HostEntry entry);
};

}  // namespace tolvaren
