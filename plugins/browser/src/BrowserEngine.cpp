/*
 * Counts the plug-in's windows that use the browser engine and keeps one BrowserProfile per user
 * folder name while any window counts. The first AddWindow reads the host's version, fixes the
 * cache folder and user agent, routes the engine's log and makes the default profile; the last
 * RemoveWindow releases every profile.
 */
#include "BrowserEngine.h"

#include "BrowserProfile.h"
#include "EngineLog.h"
#include "ProfileFolder.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <filesystem>

namespace TvrChromeWnd {

namespace {
constexpr const char* kLog = "TvrChromeWnd";
// The user agent is at most 259 characters.
constexpr int kUserAgentMax = 259;
}  // namespace

BrowserEngine& BrowserEngine::Instance() {
    static BrowserEngine engine;
    return engine;
}

bool BrowserEngine::AddWindow() {
    if (m_windows == 0) {
        Util::UtilVersion version;
        if (!version.Read()) {
            TVR_LOG_ERR(kLog) << "BrowserEngine::AddWindow | the host's version cannot be read; no browser engine";
            return false;
        }
        std::string cache = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataCachePath());
        // Trailing slashes go, but a lone "/" stays: "/cache//" becomes "/cache".
        while (cache.size() > 1 && cache.back() == '/')
            cache.pop_back();
        m_cacheFolder = cache;
        m_userAgent = (QStringLiteral("Tvr-Browser/v") +
                       QString::fromStdWString(version.GetVersionString())).left(kUserAgentMax);
        RouteEngineLog();
        // Counted before the default profile is made, since Profile gives null while no window
        // counts; a failure puts the count back to 0.
        ++m_windows;
        SetEngineStarting(true);
        const bool started = Profile(std::string()) != nullptr;
        SetEngineStarting(false);
        if (!started) {
            m_windows = 0;
            return false;
        }
        TVR_LOG_DEBUG(kLog) << "BrowserEngine::AddWindow | engine started";
        return true;
    }
    ++m_windows;
    return true;
}

void BrowserEngine::RemoveWindow() {
    if (m_windows == 0)
        return;
    if (--m_windows == 0) {
        // Destroying each profile runs its destructor, which closes its pop-ups and deletes the
        // session cookies.
        m_profiles.clear();
        TVR_LOG_DEBUG(kLog) << "BrowserEngine::RemoveWindow | profiles released";
    }
}

BrowserProfile* BrowserEngine::Profile(const std::string& folderName) {
    if (m_windows == 0)
        return nullptr;
    auto found = m_profiles.find(folderName);
    // A name asked for again gets the same profile.
    if (found != m_profiles.end())
        return found->second.get();
    const std::string folder = ProfileFolderPath(m_cacheFolder, folderName);
    if (MoveEarlierProfile(m_cacheFolder, folderName))
        TVR_LOG_INFO(kLog) << "BrowserEngine::Profile | a profile moved into the profiles folder";
    // The folder of the users' profiles lists their names: private too.
    const bool parentReady =
        folderName.empty() || MakePrivateFolder(std::filesystem::path(folder).parent_path().string());
    // The default profile, with the empty name, skips the parent folder; a failure caches nothing,
    // so a later call tries again.
    if (!parentReady || !MakePrivateFolder(folder)) {
        TVR_LOG_ERR(kLog) << "BrowserEngine::Profile | cannot make the profile folder";
        return nullptr;
    }
    auto profile = std::make_unique<BrowserProfile>(QString::fromStdString(folder), m_userAgent);
    BrowserProfile* p = profile.get();
    m_profiles.emplace(folderName, std::move(profile));
    return p;
}

}  // namespace TvrChromeWnd
