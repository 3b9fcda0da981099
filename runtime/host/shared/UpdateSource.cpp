#include "host/UpdateSource.h"

#include "util/StringEncoding.h"

#include <strings.h>

bool UpdateSource::IsTrusted(const std::string& address) {
    return address.size() > 8 && ::strncasecmp(address.c_str(), "https://", 8) == 0;
}

std::string UpdateSource::CheckAddress(const std::string& storeHost, const std::wstring& version,
                                       const char* checkType) {
    std::string host = storeHost;
    if (host.empty())
        return std::string();
    if (host.find("://") == std::string::npos)
        host = "https://" + host;
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    // Everything but the unreserved characters of an address is escaped.
    const std::string escaped =
        Util::StringEncoding::percentEncode(Util::StringEncoding::unicodeToMbcs(version.c_str()));
    // checkType is appended exactly as given, without escaping, so it must contain only characters
    // that are valid in an address.
    return host + "/api/chkversion?version=" + escaped + "&checktype=" + checkType;
}
