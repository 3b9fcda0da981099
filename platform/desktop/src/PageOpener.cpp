#include "desktop/PageOpener.h"

#include "process/ProcessSpawner.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

using Util::StringEncoding;

constexpr const char* kLog = "PageOpener";

std::mutex g_launcherLock;           // guards g_launcher and g_failure
PageOpener::Launcher g_launcher;     // empty: xdg-open
PageOpener::FailureHandler g_failure;

void ReportFailure(PageOpener::Target what, const std::string& loggable) {
    PageOpener::FailureHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_launcherLock);
        handler = g_failure;
    }
    if (handler)
        handler(what, loggable);
}

// The first "xdg-open" on PATH that is an executable regular file; relative
// PATH entries are skipped, so the working folder never decides what runs.
std::string FindXdgOpen() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/xdg-open";
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::string();
        rest.remove_prefix(colon + 1);
    }
}

// xdg-open's own messages (it complains on standard error when the machine
// has no browser) go to the client's log, not the terminal; its failure, which
// comes after this returns, goes to the failure handler.
bool SpawnXdgOpen(PageOpener::Target what, const std::string& argument) {
    const std::string program = FindXdgOpen();
    if (program.empty()) {
        TVR_LOG_ERR(kLog) << "PageOpener | no xdg-open on PATH";
        return false;
    }
    const std::string loggable = PageOpener::LoggableAddress(argument);
    std::string why;
    const pid_t pid = ProcessSpawner::SpawnWatched(
        program, {argument}, [](const std::string& line) { TVR_LOG_INFO(kLog) << "PageOpener | xdg-open: " << line; },
        [what, loggable](int code) {
            if (code == 0)
                return;
            TVR_LOG_ERR(kLog) << "PageOpener | xdg-open could not open " << loggable << " (exit code " << code << ")";
            ReportFailure(what, loggable);
        },
        &why);
    if (pid < 0) {
        TVR_LOG_ERR(kLog) << "PageOpener | cannot start " << program << ": " << why;
        return false;
    }
    return true;
}

bool Launch(PageOpener::Target what, const std::string& argument) {
    PageOpener::Launcher launcher;
    {
        std::lock_guard<std::mutex> lock(g_launcherLock);
        launcher = g_launcher;
    }
    if (launcher ? launcher(argument) : SpawnXdgOpen(what, argument))
        return true;
    ReportFailure(what, PageOpener::LoggableAddress(argument));
    return false;
}

// The scheme of an address, for the log; "(none)" when it has none we could name.
std::string SchemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 16)
        return "(none)";
    const std::string scheme = url.substr(0, colon);
    const bool plain = std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return plain ? scheme : "(none)";
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool PageOpener::IsWebAddress(const std::wstring& url) {
    size_t schemeLength = 0;
    if (StartsWithNoCase(url, L"https://"))
        schemeLength = 8;
    else if (StartsWithNoCase(url, L"http://"))
        schemeLength = 7;
    else
        return false;
    if (std::any_of(url.begin(), url.end(), [](wchar_t c) { return c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }))
        return false;
    const size_t end = url.find_first_of(L"/?#", schemeLength);
    std::wstring_view authority = std::wstring_view(url).substr(schemeLength, end == std::wstring::npos ? std::wstring::npos : end - schemeLength);
    const size_t at = authority.rfind(L'@');
    if (at != std::wstring_view::npos)
        authority.remove_prefix(at + 1);
    return !authority.empty() && authority.front() != L':';
}

bool PageOpener::IsOpenableLink(const std::wstring& link) {
    static constexpr std::wstring_view kOpenBrowser = L"client://open-browser/";
    if (std::wstring_view(link).substr(0, kOpenBrowser.size()) == kOpenBrowser)
        return IsWebAddress(link.substr(kOpenBrowser.size()));
    return IsWebAddress(link);
}

std::string PageOpener::LoggableAddress(const std::string& url) {
    std::string out = url.substr(0, url.find_first_of("?#"));
    const size_t start = out.find("://");
    if (start == std::string::npos)
        return out;
    const size_t end = out.find('/', start + 3);
    const size_t at = out.substr(0, end).rfind('@');
    if (at != std::string::npos && at > start)
        out.erase(start + 3, at + 1 - (start + 3));
    return out;
}

bool PageOpener::OpenUrl(const std::wstring& url) {
    const std::string text = StringEncoding::toUtf8(url);
    if (!IsWebAddress(url)) {
        TVR_LOG_WARN(kLog) << "PageOpener::OpenUrl | refused an address of scheme " << SchemeOf(text);
        return false;
    }
    TVR_LOG_INFO(kLog) << "PageOpener::OpenUrl | " << LoggableAddress(text);
    return Launch(Target::Page, text);
}

bool PageOpener::OpenFolder(const std::wstring& folder) {
    if (folder.empty() || folder[0] != L'/' || !Util::WinFile::IsDirectoryExists(folder)) {
        TVR_LOG_WARN(kLog) << "PageOpener::OpenFolder | refused a folder that is not an existing local one";
        return false;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : StringEncoding::toUtf8(folder)) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    TVR_LOG_INFO(kLog) << "PageOpener::OpenFolder | " << url;
    return Launch(Target::Folder, url);
}

PageOpener::FailureHandler PageOpener::SetFailureHandler(FailureHandler handler) {
    std::lock_guard<std::mutex> lock(g_launcherLock);
    std::swap(g_failure, handler);
    return handler;
}

PageOpener::Launcher PageOpener::SetLauncher(Launcher launcher) {
    std::lock_guard<std::mutex> lock(g_launcherLock);
    std::swap(g_launcher, launcher);
    return launcher;
}

}  // namespace Platform
