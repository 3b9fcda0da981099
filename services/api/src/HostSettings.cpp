/*
 * Resolves each HostEntry to a deployment setting with a built-in fallback, then turns it into a
 * base address for requests. value() reads the setting named in kHosts, uses the fallback when the
 * setting is empty, and strips trailing slashes; base() calls value() and settles the scheme.
 * Warnings are logged at most once per entry, through atomic flags that any thread may set.
 */
#include "HostSettings.h"

#include "util/Log.h"
#include "util/Settings.h"

#include <strings.h>

#include <atomic>

namespace tolvaren {
namespace {

struct HostDefault {
    const char* setting;
    const char* fallback;
};

// Indexed by HostEntry.
constexpr HostDefault kHosts[] = {
    {"PortalDomain", "tolvaren.local"},
    {"StoreHost", "127.0.0.1:18080"},
    {"RegistrationHost", "127.0.0.1:18080"},
    {"TradeHost", "127.0.0.1:18080"},
    {"IMServerHost", "127.0.0.1"},
    {"FaqPageAddress", "127.0.0.1:18080/faq"},
    {"AccountHost", "127.0.0.1:18443"},
    {"InterfaceHost", "127.0.0.1:18080"},
};
constexpr int kHostCount = sizeof(kHosts) / sizeof(kHosts[0]);

// Static atomics start false, and exchange(true) returns false only to the first caller, so
// exactly one thread logs each warning.
std::atomic<bool> g_warnedMissing[kHostCount];
std::atomic<bool> g_warnedDowngrade[kHostCount];

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

const char* HostSettings::name(HostEntry entry) {
    // Out-of-range entries give an empty name instead of reading past kHosts.
    return entry >= 0 && entry < kHostCount ? kHosts[entry].setting : "";
}

std::string HostSettings::value(HostEntry entry) {
    if (entry < 0 || entry >= kHostCount)
        return std::string();
    std::string text = Util::Settings::Get(kHosts[entry].setting);
    if (text.empty()) {
        if (!g_warnedMissing[entry].exchange(true))
            TVR_LOG_WARN("TvrSDKAPI") << "HostSettings | no setting " << kHosts[entry].setting << ", using "
                                      << kHosts[entry].fallback;
        text = kHosts[entry].fallback;
    }
    // Strips every trailing slash ("host:1//" becomes "host:1"), so base plus a path starting with
    // "/" has no double slash.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::string HostSettings::base(HostEntry entry, const std::string& scheme) {
    const std::string text = value(entry);
    std::string chosen = scheme;
    std::string rest = text;
    if (StartsWithNoCase(text, "https://")) {
        chosen = "https";
        rest = text.substr(8);
    } else if (StartsWithNoCase(text, "http://")) {
        rest = text.substr(7);
        if (scheme == "https") {
            // The account service carries passwords and tokens: it stays on HTTPS.
            if (!g_warnedDowngrade[entry].exchange(true))
                TVR_LOG_WARN("TvrSDKAPI") << "HostSettings | " << kHosts[entry].setting
                                          << " names plain HTTP; HTTPS is used";
        } else {
            chosen = "http";
        }
    }
    return chosen + "://" + rest;
}

}  // namespace tolvaren
