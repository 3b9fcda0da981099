#include "host/UpdateReadiness.h"

#include "setup/InstalledFiles.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <vector>

namespace {

constexpr const char* kNoticeName = "UpdateNotice.txt";
constexpr size_t kNoticeCap = 4096;
constexpr const char* kMemoryName = "Packages.txt";
constexpr size_t kMemoryCap = 8192;
// The client program below an installation's root.
constexpr const char* kClientProgram = "/bin/TVR";

const char* Word(UpdateReadiness::Outcome outcome) {
    return outcome == UpdateReadiness::Outcome::Applied ? "applied" : "refused";
}

std::string LowerMd5(const std::wstring& md5) {
    std::string out;
    for (const wchar_t c : md5)
        out += static_cast<char>(std::towlower(c));
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One line of the package memory: "<outcome> <md5>[ <installation>]".
struct MemoryLine {
    std::string outcome;
    std::string md5;           // lower case
    std::string installation;  // empty: none named
};

bool Parse(const std::string& line, MemoryLine& out) {
    const size_t first = line.find(' ');
    if (first == std::string::npos)
        return false;
    out.outcome = line.substr(0, first);
    const size_t second = line.find(' ', first + 1);
    out.md5 = Lower(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    out.installation = second == std::string::npos ? std::string() : line.substr(second + 1);
    return true;
}

// The memory's lines, oldest first; none when the file is missing, a link or unreadable.
std::vector<std::string> ReadMemory(const std::string& path) {
    std::vector<std::string> lines;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lines;
    std::string bytes(kMemoryCap, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start)
            lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Writes bytes into a new private file at path (never through a link); with
// sync, flushed to disk before it is closed. False when anything fell short.
bool WriteNewPrivateFile(const std::string& path, const std::string& bytes, bool sync) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == bytes.size() && (!sync || fsync(fd) == 0);
    close(fd);
    return written;
}

}  // namespace

UpdateReadiness::Facts UpdateReadiness::Gather(const std::string& installRoot, const std::wstring& md5) {
    Facts facts;
    // The marker alone is not enough: one left in the home or a system folder
    // would let a package unpack over the user's or the system's files.
    facts.installed = setup::IsDeletableInstallation(installRoot);
    facts.display = HasDisplay();
    if (IsMd5Text(md5)) {
        const std::wstring folder = Util::FilePathUtil::GetAppDataUpgradePath();
        facts.refusedBefore = Remembered(folder, md5, Outcome::Refused);
        facts.appliedBefore = Remembered(folder, md5, Outcome::Applied, InstallationStamp(installRoot));
    }
    return facts;
}

UpdateReadiness::Verdict UpdateReadiness::Check(const UpdateInfo& info, const Facts& facts) {
    const std::wstring type = info.UpdateType;
    // Downloaded code is only taken from an HTTPS address and with a checksum it
    // can be held to.
    if (!IsHttpsUrl(info.Url))
        return Verdict::NotHttps;
    if (!IsMd5Text(info.MD5))
        return Verdict::NoMd5;
    // The package replaces files of the installation: a folder that is not one of
    // ours (a build tree, a copied program folder) is not the updater's to change.
    if (!facts.installed)
        return Verdict::NotInstalled;
    // A package the updater could not unpack fails again; one already applied
    // changes nothing. Neither closes the client again.
    if (facts.refusedBefore)
        return Verdict::RefusedBefore;
    if (facts.appliedBefore)
        return Verdict::AppliedBefore;
    if (IsWindowedType(type) && !facts.display)
        return Verdict::NoDisplay;
    return Verdict::Ready;
}

std::string UpdateReadiness::RunningInstallRoot() {
    std::string path = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    for (int cut = 0; cut < 2; ++cut) {
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return path;
}

std::string UpdateReadiness::InstallationStamp(const std::string& installRoot) {
    struct stat st {};
    if (installRoot.empty() || lstat((installRoot + kClientProgram).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    const long long modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + ":" +
           std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(modified);
}

bool UpdateReadiness::IsHttpsUrl(const std::wstring& url) {
    static const std::wstring scheme = L"https://";
    if (url.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::towlower(url[i]) != scheme[i])
            return false;
    return true;
}

bool UpdateReadiness::IsMd5Text(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text)
        if (c > 0x7f || !std::iswxdigit(c))
            return false;
    return true;
}

bool UpdateReadiness::IsKnownType(const std::wstring& type) {
    return type == L"Silence" || type == L"ManualUpdate" || type == L"Force" || type == L"Upgrade";
}

bool UpdateReadiness::IsWindowedType(const std::wstring& type) { return type != L"Silence"; }

bool UpdateReadiness::HasDisplay() {
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM");
}

const char* UpdateReadiness::Reason(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ready:
        return "the updater can act";
    case Verdict::NotHttps:
        return "the package address is not HTTPS";
    case Verdict::NoMd5:
        return "the package has no MD5";
    case Verdict::NotInstalled:
        return "the program folder's parent is not an installation of ours (no install marker, the home, a system "
               "folder or a link)";
    case Verdict::NoDisplay:
        return "no display for the update window";
    case Verdict::RefusedBefore:
        return "this package was refused before (the updater could not unpack it)";
    case Verdict::AppliedBefore:
        return "this package was applied before";
    }
    return "?";
}

std::wstring UpdateReadiness::UserText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ready:
        return std::wstring();
    case Verdict::NotHttps:
    case Verdict::NoMd5:
        return L"更新失败！更新包的地址不安全或缺少校验值，本次未更新。";
    case Verdict::NotInstalled:
        return L"更新失败！当前程序不在安装目录中，无法自动更新，请重新安装托瓦伦。";
    case Verdict::NoDisplay:
        return L"更新失败！没有可用的显示，无法显示更新窗口。";
    case Verdict::RefusedBefore:
        return L"更新失败！该更新包此前已无法解压，本次未更新。";
    case Verdict::AppliedBefore:
        return std::wstring();  // nothing failed: the client already is that version
    }
    return std::wstring();
}

bool UpdateReadiness::LeaveNotice(const std::wstring& upgradeFolder, const std::wstring& text) {
    const std::string path = Util::StringEncoding::toUtf8(upgradeFolder) + kNoticeName;
    const std::string bytes = Util::StringEncoding::toUtf8(text).substr(0, kNoticeCap);
    unlink(path.c_str());
    return WriteNewPrivateFile(path, bytes, false);
}

std::wstring UpdateReadiness::TakeNotice(const std::wstring& upgradeFolder) {
    const std::string path = Util::StringEncoding::toUtf8(upgradeFolder) + kNoticeName;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        unlink(path.c_str());  // a link or anything else left there is no note
        return std::wstring();
    }
    std::string bytes(kNoticeCap, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    unlink(path.c_str());
    bytes.resize(got);
    return Util::StringEncoding::fromUtf8(bytes);
}

bool UpdateReadiness::Remember(const std::wstring& upgradeFolder, const std::wstring& md5, Outcome outcome,
                               const std::string& installation) {
    if (!IsMd5Text(md5) || (outcome == Outcome::Applied && installation.empty()))
        return false;
    const std::string path = Util::StringEncoding::toUtf8(upgradeFolder) + kMemoryName;
    const std::string key = LowerMd5(md5);
    std::vector<std::string> kept;
    for (const std::string& line : ReadMemory(path)) {
        MemoryLine note;
        if (!Parse(line, note))
            continue;
        // A refusal replaces every line of the package; an application replaces
        // the package's refusal and its lines for this installation or for none,
        // and keeps its applications to other installations.
        const bool otherInstallation = note.outcome == Word(Outcome::Applied) && !note.installation.empty() &&
                                       note.installation != installation;
        if (note.md5 != key || (outcome == Outcome::Applied && otherInstallation))
            kept.push_back(line);
    }
    std::string added = std::string(Word(outcome)) + " " + key;
    if (outcome == Outcome::Applied)
        added += " " + installation;
    kept.push_back(added);
    if (kept.size() > kMemoryLines)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMemoryLines));
    std::string bytes;
    for (const std::string& line : kept)
        bytes += line + "\n";
    const std::string temporary = path + ".new";
    unlink(temporary.c_str());
    if (!WriteNewPrivateFile(temporary, bytes, true) || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool UpdateReadiness::Remembered(const std::wstring& upgradeFolder, const std::wstring& md5, Outcome outcome,
                                 const std::string& installation) {
    if (!IsMd5Text(md5))
        return false;
    const std::string key = LowerMd5(md5);
    const std::vector<std::string> lines = ReadMemory(Util::StringEncoding::toUtf8(upgradeFolder) + kMemoryName);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        MemoryLine note;
        if (!Parse(*it, note) || note.md5 != key)
            continue;
        if (note.outcome == Word(Outcome::Refused))
            return outcome == Outcome::Refused;
        if (note.outcome != Word(Outcome::Applied))
            continue;
        if (outcome == Outcome::Refused)
            return false;  // applied since it was refused (if it ever was)
        // An application counts for its own installation only.
        if (!note.installation.empty() && note.installation == installation)
            return true;
    }
    return false;
}
