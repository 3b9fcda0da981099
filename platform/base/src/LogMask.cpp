/*
 * Masks the values of listed secret query parameters in a URL before it is logged, keeping the
 * path, every other parameter, their order and any fragment as they were. The wide form goes
 * through UTF-8 and the narrow form.
 */
#include "util/LogMask.h"

#include "util/StringEncoding.h"

#include <array>

namespace Util {
namespace {

// Compared exactly and case-sensitively with each parameter's name, so "Password" is not masked.
constexpr std::array<std::string_view, 5> kSecretKeys = {
    "password", "sid", "tkinf58217", "tkrsig58217", "tkmsig58217"};

bool IsSecretKey(std::string_view key) {
    for (std::string_view secret : kSecretKeys)
        if (key == secret)
            return true;
    return false;
}

}  // namespace

std::string LogMask::url(std::string_view text) {
    const size_t query = text.find('?');
    if (query == std::string_view::npos)
        return std::string(text);
    // A fragment ends the query; it is kept as it is.
    const size_t fragment = text.find('#', query);
    const size_t end = fragment == std::string_view::npos ? text.size() : fragment;

    std::string out(text.substr(0, query + 1));
    size_t pos = query + 1;
    // Trace for "p?password=x&b=2#f": end is 16 (the '#'), the pairs "password=x" and "b=2" give
    // "password=***&b=2", pos then passes end, and "#f" is appended unchanged.
    while (pos <= end) {
        size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos || amp > end)
            amp = end;
        const std::string_view pair = text.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        // A pair without '=' is copied unchanged, even when it is a listed name.
        if (eq != std::string_view::npos && IsSecretKey(pair.substr(0, eq))) {
            out.append(pair.substr(0, eq + 1));
            out.append("***");
        } else {
            out.append(pair);
        }
        if (amp < end)
            out.push_back('&');
        pos = amp + 1;
    }
    out.append(text.substr(end));
    return out;
}

std::wstring LogMask::url(std::wstring_view text) {
    return StringEncoding::fromUtf8(url(StringEncoding::toUtf8(text)));
}

}  // namespace Util
