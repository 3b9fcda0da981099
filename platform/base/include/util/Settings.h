#pragma once
// Settings of a deployment: the platform's hosts, the probe's destination, the
// crash-report address, the password key and an extra CA file.
//
// They are read from "settings.ini" in the program folder, then from
// "settings.ini" in the user's configuration folder ($XDG_CONFIG_HOME/tolvaren/),
// whose values win. The format is one "Key=Value" a line; blank lines and lines
// starting with '#' or ';' are ignored, as is a "[section]" line.
//
// The files are read on first use and again by any get that finds either file
// changed (written, replaced, created or removed; one stat a file a get), so
// that every library of the process, each with its own copy of this class,
// reads the deployment as it now stands. Reload() reads them at once (tests).
//
// Thread safety: every getter may be called from any thread; reads take a lock.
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
