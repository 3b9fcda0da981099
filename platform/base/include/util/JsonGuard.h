#pragma once
// The one JSON parse for every reply and file the client reads. Before the
// reader sees a text, one pass over it checks its size, its nesting depth and
// how many values it holds, so that no text can exhaust the stack (the reader
// recurses once per level) or the memory (every value costs about 100 bytes,
// whatever its size in the text). The reader's own exceptions are caught. A
// refused or unreadable text gives false and a one-line reason for the log.
//
// Thread safety: pure functions.
#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Util {

struct JsonLimits {
    // The platform's replies are a few hundred KB; the service API's transfer cap.
    size_t maxBytes = 32u << 20;
    // The deepest reply nests 5 levels.
    int maxDepth = 64;
    // Values (objects, arrays, members, elements) in one text. The largest real
    // replies are the machine-configuration tables (a few thousand processor and
    // graphics models, about 10,000 values) and the paged game lists (at most 100
    // games of about 30 members); 250,000 leaves room twenty-five times over and
    // costs at most about 45 MB once parsed (measured: 27 MB for 250,000 zeros,
    // 43 MB for 250,000 empty objects). A 32 MiB text of "[0,0,...]" would
    // otherwise make 16 million values, well over a gigabyte.
    size_t maxValues = 250000;
};

class JsonGuard {
public:
    enum class Mode {
        Strict,   // one value, nothing after it, no comments
        Lenient,  // any value at the root, comments allowed, trailing text ignored;
                  // a text that goes wrong after its start keeps what was read
    };

    // Parses text into out. False with error set when the text is refused by the
    // limits (out is then null) or is not valid JSON (out is null in strict mode
    // and what was read before the error in lenient mode).
    static bool Parse(std::string_view text, Json::Value& out, std::string& error, Mode mode = Mode::Strict,
                      const JsonLimits& limits = JsonLimits());

    // The pre-scan alone: false with error when text breaks a limit. Counts
    // tokens outside strings, so it never fails on text the reader would accept
    // within the limits.
    static bool WithinLimits(std::string_view text, const JsonLimits& limits, std::string& error);
};

}  // namespace Util
