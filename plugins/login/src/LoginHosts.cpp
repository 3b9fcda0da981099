/*
 * Composes the plug-in's addresses from deployment settings. Base reads a host setting with a
 * local fallback, strips trailing slashes and adds a scheme only when none is given. The account
 * address is then raised to HTTPS, and the activation address, which embeds the percent-encoded
 * name and password, is built only over HTTPS and cut to kMaxAddress.
 */
#include "LoginHosts.h"

#include "util/Settings.h"
#include "util/StringEncoding.h"

namespace TvrLoginWnd {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The setting (or its fallback) without a trailing '/', with a scheme.
std::string Base(const char* key, const char* fallback, const char* scheme) {
    std::string value = Util::Settings::Get(key, fallback);
    while (!value.empty() && value.back() == '/') value.pop_back();
    if (value.find("://") == std::string::npos) value = std::string(scheme) + "://" + value;
    return value;
}

}  // namespace

std::string AccountBase() {
    std::string base = Base("AccountHost", "127.0.0.1:18443", "https");
    if (StartsWith(base, "http://")) base = "https://" + base.substr(7);
    return base;
}

std::string RegistrationBase() { return Base("RegistrationHost", "127.0.0.1:18080", "http"); }

std::string PlayerZoneBase() { return Base("PlayerZoneHost", "127.0.0.1:18080", "http"); }

std::wstring PortalDomain() { return Util::Settings::GetW("PortalDomain", L"tolvaren.local"); }

std::string PercentEncode(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    // Bytes are read unsigned, so 0xE4 gives "%E4" and a space gives "%20".
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string ActivationAddress(const std::wstring& userName, const std::wstring& password) {
    const std::string base = RegistrationBase();
    if (!StartsWith(base, "https://")) return {};
    std::string address = base + "/user/activation/check.do?user_name=" +
                          PercentEncode(Util::StringEncoding::unicodeToMbcs(userName.c_str())) + "&user_pass=" +
                          PercentEncode(Util::StringEncoding::unicodeToMbcs(password.c_str())) + "&flag=1";
    if (address.size() > kMaxAddress) address.resize(kMaxAddress);
    return address;
}

}  // namespace TvrLoginWnd
