/*
 * Builds the client's folder and file paths as wide text ending in '/': the data, configuration,
 * cache and state folders under the XDG base variables (or their defaults under HOME), the runtime
 * folder, the desktop from user-dirs.dirs, and the program's own folder from /proc/self/exe. It
 * also turns a user name into one file-name component and back, creates chains of folders, and
 * answers stat and free-space questions. Each getter reads the environment again on every call;
 * only the log file stem is computed once a process.
 */
#include "util/FilePath.h"

#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Util {
namespace {

constexpr const char* kProduct = "tolvaren";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An unset or empty HOME gives /tmp, so the paths built from it are never relative.
std::string Home() {
    std::string home = Env("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

// An XDG base folder: the variable when it is an absolute path, else the default under HOME.
std::string XdgBase(const char* var, const char* fallbackUnderHome) {
    // A relative value is ignored, so a stray variable cannot put the folders under the current
    // directory.
    std::string v = Env(var);
    if (!v.empty() && v[0] == '/')
        return v;
    return Home() + "/" + fallbackUnderHome;
}

// Every folder getter ends in exactly one '/', so callers append names directly; an empty path
// gives "/".
std::wstring Folder(const std::string& path) {
    std::wstring w = StringEncoding::fromUtf8(path);
    if (w.empty() || w.back() != L'/')
        w += L'/';
    return w;
}

std::string ExeFile() {
    std::string buf(4096, '\0');
    // readlink writes no terminating NUL and returns the length; on failure the result is empty
    // and ExeDir then answers ".".
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return std::string();
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string ExeDir() {
    const std::string exe = ExeFile();
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/..." or an absolute path), if set there.
std::string DesktopFromUserDirs() {
    std::string text;
    // A missing or unreadable file leaves text empty, so the loop finds nothing and the caller
    // falls back to ~/Desktop.
    Util::WholeFile::Read(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", 1u << 20, &text);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        const auto end = value.find('"');
        if (end == std::string::npos)
            return std::string();
        value.resize(end);
        // Example: XDG_DESKTOP_DIR="$HOME/Desk" becomes HOME + "/Desk"; the first matching line
        // wins, and a value without its closing quote or not absolute gives empty.
        if (value.rfind("$HOME", 0) == 0)
            value = Home() + value.substr(5);
        return value.empty() || value[0] != '/' ? std::string() : value;
    }
    return std::string();
}

// '%' is escaped so escapes stay unambiguous, '/' and '\' so the name stays one component, C0, DEL
// and C1 controls so no control byte reaches the file system, and a leading '.' so no name is
// hidden or means "." or "..".
bool NeedsEscape(wchar_t c, bool first) {
    return c == L'%' || c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||
           (first && c == L'.');
}

// Upper case only, as kHex writes, so a lower-case escape is refused and the canonical check stays
// exact.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Longest file-name component the usual Linux file systems take, in bytes.
constexpr size_t kMaxComponentBytes = 255;

size_t Utf8Length(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

}  // namespace

// Maps a user name to one folder-name component; example: ".a/b" becomes "%2Ea%2Fb", and an empty
// name becomes "%". Every escaped character is below 0x100, so two hex digits always suffice.
std::wstring FilePathUtil::UserFolderName(const std::wstring& userName) {
    if (userName.empty())
        return L"%";
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    // Each piece is one character or one escape, so a cut never splits either.
    std::wstring out;
    std::vector<size_t> pieceEnds;
    size_t bytes = 0;
    std::vector<size_t> bytesAt;
    for (size_t i = 0; i < userName.size(); ++i) {
        wchar_t c = userName[i];
        // Surrogates and values outside Unicode are counted and written as U+FFFD, the replacement
        // StringEncoding makes.
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (NeedsEscape(c, i == 0)) {
            const auto u = static_cast<uint32_t>(c);
            out += L'%';
            out += kHex[(u >> 4) & 0xF];
            out += kHex[u & 0xF];
            bytes += 3;
        } else {
            out += c;
            bytes += Utf8Length(c);
        }
        pieceEnds.push_back(out.size());
        bytesAt.push_back(bytes);
    }
    // Most Linux file systems refuse a longer component, so past 255 bytes the name is cut and
    // tagged with a hash.
    if (bytes <= kMaxComponentBytes)
        return out;
    // "%#" and eight hex digits of the name's hash (FNV-1a over its UTF-8 bytes).
    constexpr size_t kTail = 10;
    size_t keep = 0;
    // Keeps whole pieces while they and the 10-byte tail fit; example: 300 ASCII letters keep 245,
    // and 245 + 10 gives exactly 255 bytes.
    for (size_t i = 0; i < pieceEnds.size() && bytesAt[i] + kTail <= kMaxComponentBytes; ++i)
        keep = pieceEnds[i];
    uint32_t hash = 2166136261u;
    // The hash covers the whole name, not just the kept prefix, so long names sharing the first
    // 245 bytes still get different tails in most cases.
    for (unsigned char b : StringEncoding::toUtf8(userName)) {
        hash ^= b;
        hash *= 16777619u;
    }
    std::wstring cut = out.substr(0, keep) + L"%#";
    for (int shift = 28; shift >= 0; shift -= 4)
        cut += kHex[(hash >> shift) & 0xF];
    return cut;
}

// Reverses UserFolderName; a cut name never maps back, because '#' after '%' is not a hex digit
// and gives false.
bool FilePathUtil::UserNameFromFolderName(const std::wstring& folderName, std::wstring* userName) {
    std::wstring name;
    // "%" alone is the folder of the empty name.
    if (folderName != L"%") {
        if (folderName.empty())
            return false;
        for (size_t i = 0; i < folderName.size(); ++i) {
            if (folderName[i] != L'%') {
                name += folderName[i];
                continue;
            }
            // An escape needs two digits after '%'; "ab%4" gives false.
            if (i + 2 >= folderName.size())
                return false;
            const int hi = HexValue(folderName[i + 1]), lo = HexValue(folderName[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            name += static_cast<wchar_t>(hi * 16 + lo);
            i += 2;
        }
    }
    // Only the canonical form is accepted, so one folder belongs to one name.
    if (UserFolderName(name) != folderName)
        return false;
    // On false userName is left as it was.
    if (userName)
        *userName = std::move(name);
    return true;
}

std::wstring FilePathUtil::GetAppDataPath() { return Folder(XdgBase("XDG_DATA_HOME", ".local/share") + "/" + kProduct); }
std::wstring FilePathUtil::GetAppDataUsersPath() { return GetAppDataPath() + L"Users/"; }
std::wstring FilePathUtil::GetAppDataConfigPath() { return Folder(XdgBase("XDG_CONFIG_HOME", ".config") + "/" + kProduct); }
std::wstring FilePathUtil::GetAppDataCachePath() {
    return Folder(XdgBase("XDG_CACHE_HOME", ".cache") + "/" + kProduct + "/Cache");
}
std::wstring FilePathUtil::GetPictureCachePath() { return GetAppDataCachePath() + L"Picture/"; }
std::wstring FilePathUtil::GetAppDataLogPath() {
    return Folder(XdgBase("XDG_STATE_HOME", ".local/state") + "/" + kProduct + "/Log");
}
std::wstring FilePathUtil::GetAppDataCrashPath() {
    return Folder(XdgBase("XDG_STATE_HOME", ".local/state") + "/" + kProduct + "/Crash");
}
std::wstring FilePathUtil::GetAppDataUpgradePath() {
    return Folder(XdgBase("XDG_STATE_HOME", ".local/state") + "/" + kProduct + "/Upgrade");
}

std::wstring FilePathUtil::GetRuntimePath() {
    std::string base = Env("XDG_RUNTIME_DIR");
    // Without an absolute XDG_RUNTIME_DIR, the fallback under /tmp carries the user id, so users
    // on one machine get separate folders.
    if (base.empty() || base[0] != '/')
        base = "/tmp/" + std::string(kProduct) + "-" + std::to_string(::getuid());
    else
        base += "/" + std::string(kProduct);
    return Folder(base);
}

std::wstring FilePathUtil::GetDesktopPath() {
    std::string desk = DesktopFromUserDirs();
    if (desk.empty())
        desk = Home() + "/Desktop";
    return Folder(desk);
}

std::wstring FilePathUtil::GetExePath() { return StringEncoding::fromUtf8(ExeFile()); }
std::wstring FilePathUtil::GetAppBinDirectory() { return Folder(ExeDir()); }
std::wstring FilePathUtil::GetAppDirectory() { return Folder(ExeDir()); }
std::wstring FilePathUtil::GetSkinPath() { return GetAppBinDirectory() + L"skin/"; }
std::wstring FilePathUtil::GetExeDirFilePath(const std::wstring& name) { return GetAppBinDirectory() + name; }

std::wstring FilePathUtil::GetAppLogFileName() {
    // Local time of the first call, so every call in one process names the same log.
    static const std::wstring stem = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
        return StringEncoding::fromUtf8(buf);
    }();
    return stem;
}

// Creates every missing folder of path with mode 0700, like "mkdir -p"; example: "/a/b/" makes
// "/a", then "/a/b".
bool FilePathUtil::CreatePath(const std::wstring& path) {
    std::string p = StringEncoding::toUtf8(path);
    if (p.empty())
        return false;
    // Trailing slashes go, but "/" alone stays.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    for (size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos != p.size() && p[pos] != '/')
            continue;
        const std::string part = p.substr(0, pos);
        // An existing prefix is accepted; a file in the way fails the next mkdir or the final
        // stat.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // The final check makes an existing non-folder at path give false.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WinFile::IsFileExists(const std::wstring& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one.
    return ::stat(StringEncoding::toUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WinFile::IsDirectoryExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(StringEncoding::toUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t WinFile::GetHDFreeSpace(const std::wstring& path) {
    struct statvfs vfs {};
    if (::statvfs(StringEncoding::toUtf8(path).c_str(), &vfs) != 0)
        return 0;
    // Blocks free to unprivileged users times the fragment size; 0 also when statvfs fails.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace Util
