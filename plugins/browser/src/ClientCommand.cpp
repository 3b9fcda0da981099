#include "ClientCommand.h"

namespace TvrChromeWnd {

namespace {
constexpr const char kScheme[] = "client";
constexpr size_t kSchemeLength = sizeof(kScheme) - 1;
}  // namespace

std::string CommandHostOf(const std::string& address) {
    // Only the first "client" anywhere in the text is checked; if "://" does not follow it, the
    // result is empty.
    const size_t scheme = address.find(kScheme);
    if (scheme == std::string::npos)
        return std::string();
    const size_t start = scheme + kSchemeLength + 3;  // "://"
    if (start >= address.size() || address.compare(scheme + kSchemeLength, 3, "://") != 0)
        return std::string();
    const size_t end = address.find('/', start);
    if (end == std::string::npos)
        return std::string();
    return address.substr(start, end - start);
}

std::string LoggableCommand(const std::string& address) {
    const std::string host = CommandHostOf(address);
    return host.empty() ? std::string("client:(malformed)") : std::string(kScheme) + "://" + host + "/";
}

}  // namespace TvrChromeWnd
