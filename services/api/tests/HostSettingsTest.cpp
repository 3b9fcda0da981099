// Host settings: a scheme and port in the setting, defaults for a missing one,
// no way down from HTTPS; and the masking of credentials in logged addresses.
#include "HostSettings.h"

#include "UserSettings.h"
#include "util/LogMask.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

using tolvaren::HostSettings;
using tvrtest::WriteUserSettings;

namespace {

TEST(HostSettings, SchemeAndPortFromTheSetting) {
    // One setting per form: scheme, port and trailing slash; host and port only; scheme without
    // port; an upper-case scheme; and a plain value for the domain.
    WriteUserSettings("AccountHost=https://127.0.0.1:8443/\n"
                      "StoreHost=store.example:8080\n"
                      "RegistrationHost=http://reg.example\n"
                      "InterfaceHost=HTTPS://api.example:444\n"
                      "TradeHost=http://trade.example:81\n"
                      "PortalDomain=tolvaren.example\n");
    struct Case {
        tolvaren::HostEntry entry;
        const char* scheme;
        const char* base;
    } cases[] = {
        {tolvaren::HOST_ACCOUNT, "https", "https://127.0.0.1:8443"},
        {tolvaren::HOST_ACCOUNT, "http", "https://127.0.0.1:8443"},   // the setting's scheme wins...
        {tolvaren::HOST_TRADE, "https", "https://trade.example:81"},  // ...but never lowers HTTPS
        {tolvaren::HOST_STORE, "http", "http://store.example:8080"},
        {tolvaren::HOST_REGISTRATION, "http", "http://reg.example"},
        {tolvaren::HOST_INTERFACE, "http", "https://api.example:444"},
    };
    // The second argument is the scheme the caller asks for. A scheme in the setting replaces it,
    // except that an asked https is never lowered to http. An entry with no scheme, like
    // StoreHost, takes the asked one.
    for (const Case& c : cases)
        EXPECT_EQ(c.base, HostSettings::base(c.entry, c.scheme)) << HostSettings::name(c.entry) << " " << c.scheme;
    EXPECT_EQ("tolvaren.example", HostSettings::value(tolvaren::HOST_PORTAL_DOMAIN));
}

TEST(HostSettings, MissingSettingsFallBackToTheLocalPlatform) {
    // A file with only a comment sets no host, so every entry falls back to 127.0.0.1. The http
    // entries share port 18080, the account entry asked for with https gets 18443, and the two
    // plain values have defaults of their own.
    WriteUserSettings("# nothing\n");
    EXPECT_EQ("http://127.0.0.1:18080", HostSettings::base(tolvaren::HOST_STORE, "http"));
    EXPECT_EQ("http://127.0.0.1:18080", HostSettings::base(tolvaren::HOST_REGISTRATION, "http"));
    EXPECT_EQ("http://127.0.0.1:18080", HostSettings::base(tolvaren::HOST_INTERFACE, "http"));
    EXPECT_EQ("https://127.0.0.1:18443", HostSettings::base(tolvaren::HOST_ACCOUNT, "https"));
    EXPECT_EQ("tolvaren.local", HostSettings::value(tolvaren::HOST_PORTAL_DOMAIN));
    EXPECT_EQ("127.0.0.1", HostSettings::value(tolvaren::HOST_IM_SERVER));
}

TEST(LogMask, CredentialsInAddressesAreMasked) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://a/sso/gettoken?v=2&username=u@d&password=0123abcd", "https://a/sso/gettoken?v=2&username=u@d&password=***"},
        {"http://a/api/pull.do?cmd=ping&sid=42", "http://a/api/pull.do?cmd=ping&sid=***"},
        {"http://a/x?password=p&sid=s&validcode=1", "http://a/x?password=***&sid=***&validcode=1"},
        {"http://a/x?tkinf58217=t#frag", "http://a/x?tkinf58217=***#frag"},
        {"http://a/x?mysid=1&sidx=2", "http://a/x?mysid=1&sidx=2"},
        {"http://a/path/password=1", "http://a/path/password=1"},
        {"http://a/x?sid=", "http://a/x?sid=***"},
    };
    // Only a query key that is exactly password, sid or tkinf58217 has its value replaced. mysid
    // and sidx stay, a key=value in the path stays, an empty value still becomes ***, and a
    // fragment after the value is kept.
    for (const Case& c : cases)
        EXPECT_EQ(c.out, Util::LogMask::url(std::string(c.in))) << c.in;
    // The wide-string overload masks the same way.
    EXPECT_EQ(L"http://a/x?sid=***", Util::LogMask::url(std::wstring(L"http://a/x?sid=1")));
}

}  // namespace
