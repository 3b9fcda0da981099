#pragma once
// Settings of a deployment: the platform's hosts, the probe's destination, the
// crash-report address, the password key and an extra CA file.
//
// They are read from "settings.ini" in the program folder, then from
// "settings.ini" in the user's configuration folder ($XDG_CONFIG_HOME/tolvaren/),
// whose values win. The format is one "Key=Value" a line; blank lines and lines
// starting with '#' or ';' are ignored, as is a "[section]" line.
//
// Thread safety: the files are read once, on first use, under a lock; Reload()
// reads them again (tests). Every getter may be called from any thread.
#include <string>

namespace Util {

class Settings {
public:
    // The value of key, or fallback when no file sets it.
    static std::string Get(const std::string& key, const std::string& fallback = std::string());
    static std::wstring GetW(const std::string& key, const std::wstring& fallback = std::wstring());
    static int GetInt(const std::string& key, int fallback);
    // A host setting ("StoreHost", "FeedbackHost", ...) as the base that paths
    // are added to: "https://" in front when it names no scheme, no '/' at its
    // end; empty when no file sets it.
    static std::string GetHost(const std::string& key);
    // Reads the files again.
    static void Reload();
};

}  // namespace Util
