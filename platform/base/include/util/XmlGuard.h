#pragma once
// The one XML load for every file the client reads (plug-in manifest, update
// manifest, settings files). TinyXML recurses once per element level while it
// parses, prints and frees a document, so a file nested some ten thousand levels
// deep would overflow the stack: one pass over the text checks its size and
// depth before TinyXML sees it. Line ends become '\n' as TinyXML's own file
// loader makes them. A refused or unreadable file gives false and a one-line
// reason; the document is then empty.
//
// Thread safety: pure functions; the document is the caller's.
#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace Util {

struct XmlLimits {
    // Settings files and manifests are a few KB.
    size_t maxBytes = 64u << 20;
    // The deepest file nests 6 levels.
    int maxDepth = 128;
};

class XmlGuard {
public:
    enum class Result {
        Loaded,
        Missing,     // no such file, or not a regular file, or unreadable
        Refused,     // over a limit
        Malformed,   // TinyXML's parse failed
    };

    // Reads path (UTF-8) and parses it as UTF-8 into doc.
    static Result Load(const std::string& path, TiXmlDocument& doc, std::string& error,
                       const XmlLimits& limits = XmlLimits());
    // Parses text into doc.
    static Result Parse(std::string_view text, TiXmlDocument& doc, std::string& error,
                        const XmlLimits& limits = XmlLimits());
    // The pre-scan alone: false with error when the text is nested deeper than
    // the limit or larger than it.
    static bool WithinLimits(std::string_view text, const XmlLimits& limits, std::string& error);
};

}  // namespace Util
