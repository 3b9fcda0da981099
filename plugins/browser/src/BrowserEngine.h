#pragma once
// The browser engine as the plug-in's windows share it: how many prepared
// windows count towards it, the client's user agent and the profiles. The
// first window that counts makes the default profile (the browser cache folder
// itself); the last one to leave releases every profile. Qt WebEngine itself
// starts with the first profile and stays up until the application ends.
//
// User-interface thread only.
#include <QString>

#include <map>
#include <memory>
#include <string>

namespace TvrChromeWnd {

class BrowserProfile;

class BrowserEngine {
public:
    static BrowserEngine& Instance();

    // A window counts towards the engine; the first one starts it. False (the
    // window does not count) when the engine cannot start: the host's version
    // cannot be read, or the cache folder cannot be made.
    bool AddWindow();
    // A counting window leaves; after the last one the profiles are released.
    void RemoveWindow();
    bool Running() const { return m_windows > 0; }

    // The profile of the user folder name ("" for the default profile), made
    // on first use; null when the engine is not running or its folder cannot
    // be made. Valid until the last window leaves.
    BrowserProfile* Profile(const std::string& folderName);

    // "Tvr-Browser/v<version of the host>".
    const QString& UserAgent() const { return m_userAgent; }
    // The browser cache folder (UTF-8, no trailing "/").
    const std::string& CacheFolder() const { return m_cacheFolder; }

private:
    int m_windows = 0;
    std::string m_cacheFolder;
    QString m_userAgent;
    std::map<std::string, std::unique_ptr<BrowserProfile>> m_profiles;
};

}  // namespace TvrChromeWnd
