#include "desktop/PageOpener.h"

#include "process/ProcessSpawner.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/UniqueFd.h"
#include "util/WholeFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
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

// Where xdg-open's messages go (it complains on standard error when the
// machine has no browser): a file of the log folder, beside the client's own
// logs, not the terminal. The browser or file manager it starts inherits the
// file and may write to it long after xdg-open and the client ended; a file
// opened for appending takes that at any time, where a pipe would break (and
// kill the writer) once the client is gone. One file per run of the client,
// started afresh at the next open once it passed kMaxOutputBytes. -1 when it
// cannot be opened: the output then goes nowhere.
constexpr off_t kMaxOutputBytes = 1024 * 1024;

int OpenOutputFile(std::string* path) {
    const std::wstring folder = Util::FilePathUtil::GetAppDataLogPath();
    if (!Util::FilePathUtil::CreatePath(folder))
        return -1;
    *path = StringEncoding::toUtf8(folder + Util::FilePathUtil::GetAppLogFileName() + L"(xdg-open).log");
    // Only a regular file of ours alone: a FIFO or a link in its place is not
    // used, nor a file with another name (a hard link), which would be cut.
    Util::WholeFile::OpenResult opened = Util::WholeFile::OpenResult::CannotOpen;
    Util::UniqueFd fd = Util::WholeFile::OpenOwnForAppending(*path, true, 0600, &opened);
    if (fd.get() < 0) {
        if (opened == Util::WholeFile::OpenResult::NotOurs)
            TVR_LOG_WARN(kLog) << "PageOpener | " << *path << " is not used: it has another name or owner";
        else if (opened == Util::WholeFile::OpenResult::NotAFile)
            TVR_LOG_WARN(kLog) << "PageOpener | " << *path << " is not used: it is no regular file";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    // Writers that hold it already go on at its new end (O_APPEND).
    if (st.st_size > kMaxOutputBytes && ::ftruncate(fd.get(), 0) != 0)
        TVR_LOG_WARN(kLog) << "PageOpener | " << *path << " could not be started afresh";
    return fd.release();
}

// What xdg-open's end means; its failure, which comes after this returns, goes
// to the failure handler.
void TellEnd(PageOpener::Target what, const std::string& loggable, const std::string& output, int code) {
    if (code == 0)
        return;
    if (code == ProcessSpawner::kEndUnknown) {
        // Reaped by something else first: nothing says it failed.
        TVR_LOG_WARN(kLog) << "PageOpener | the end of xdg-open for " << loggable << " could not be read";
        return;
    }
    TVR_LOG_ERR(kLog) << "PageOpener | xdg-open could not open " << loggable << " ("
                      << (code == ProcessSpawner::kEndedBySignal ? std::string("ended by a signal")
                                                                 : "exit code " + std::to_string(code))
                      << (output.empty() ? std::string() : "; its messages are in " + output) << ")";
    ReportFailure(what, loggable);
}

// xdg-open runs in a session of its own, so a hang-up of the terminal the
// client was started from does not end the browser it starts, and with every
// signal at its default, as it would be started from the desktop.
bool SpawnXdgOpen(PageOpener::Target what, const std::string& argument) {
    const std::string program = FindXdgOpen();
    if (program.empty()) {
        TVR_LOG_ERR(kLog) << "PageOpener | no xdg-open on PATH";
        return false;
    }
    const std::string loggable = PageOpener::LoggableAddress(argument);
    std::string output;
    const int outputFd = OpenOutputFile(&output);
    if (outputFd < 0)
        output.clear();
    std::string why;
    const pid_t pid = ProcessSpawner::SpawnWatched(
        program, {argument}, outputFd,
        [what, loggable, output](int code) { TellEnd(what, loggable, output, code); }, &why);
    if (outputFd >= 0)
        ::close(outputFd);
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
