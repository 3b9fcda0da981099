#pragma once
// Masks credentials in texts that are about to be logged. A URL's query values
// of "password", "sid" and the three login cookies ("tkinf58217", "tkrsig58217",
// "tkmsig58217") become "***"; everything else stays as it was. Key names are
// compared exactly. Thread safety: pure functions.
#include <string>
#include <string_view>

namespace Util {

class LogMask {
public:
    static std::string url(std::string_view text);
    static std::wstring url(std::wstring_view text);
};

}  // namespace Util
