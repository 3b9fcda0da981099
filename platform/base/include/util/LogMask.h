#pragma once
// Masks credentials in texts that are about to be logged. A URL's query values
// of "password", "sid" and the three login cookies ("tkinf46031", "tkrsig46031",
// "tkmsig46031") become "***"; everything else stays as it was. Key names are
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
