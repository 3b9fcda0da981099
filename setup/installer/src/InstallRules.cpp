/*
 * Holds helpers for the installer's checks: numeric comparison of dotted versions, the package
 * name and fid taken from the installer's file name, the silent switch, joining a picked folder
 * with a leaf, and free space. FreeMegabytes feeds EnoughSpace, and it measures through
 * NearestExistingFolder, so a target folder that does not exist yet is judged by the parent it
 * would be made in.
 */
#include "InstallRules.h"

#include "setup/InstalledFiles.h"

#include <sys/stat.h>

#include <vector>

namespace installer {

namespace {

// Each dot-separated field becomes the value of its leading digits, and a field with none becomes
// 0. Because the loop also runs at start == size, a trailing dot adds a 0 field: "1.2." gives
// {1,2,0}.
std::vector<uint64_t> Parts(const std::string& version) {
    std::vector<uint64_t> parts;
    size_t start = 0;
    while (start <= version.size()) {
        size_t end = version.find('.', start);
        if (end == std::string::npos)
            end = version.size();
        uint64_t value = 0;
        for (size_t i = start; i < end && version[i] >= '0' && version[i] <= '9'; ++i)
            value = value * 10 + static_cast<uint64_t>(version[i] - '0');
        parts.push_back(value);
        start = end + 1;
    }
    return parts;
}

}  // namespace

VersionState CompareInstalledVersion(const std::string& installed, const std::string& own) {
    if (installed.empty())
        return VersionState::None;
    std::vector<uint64_t> a = Parts(installed);
    std::vector<uint64_t> b = Parts(own);
    const size_t n = std::max<size_t>(4, std::max(a.size(), b.size()));
    a.resize(n, 0);
    b.resize(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] > b[i])
            return VersionState::Newer;
        if (a[i] < b[i])
            return VersionState::Older;
    }
    return VersionState::Same;
}

// For "/tmp/setup_abc(1).run", packageName is "setup_abc(1)" and fid is "abc", cut at the last
// '('. A name without a dot leaves both empty.
PackageNames NamesFromInstallerPath(const std::string& path) {
    PackageNames names;
    const size_t slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos)
        return names;
    names.packageName = file.substr(0, dot);
    const size_t underscore = names.packageName.find_last_of('_');
    names.fid = underscore == std::string::npos ? names.packageName : names.packageName.substr(underscore + 1);
    const size_t firstParen = names.fid.find('(');
    if (firstParen != std::string::npos && firstParen > 0)
        names.fid = names.fid.substr(0, names.fid.find_last_of('('));
    return names;
}

// argv[0] is never checked, and null entries are skipped.
bool HasSilentSwitch(int argc, const char* const* argv) {
    for (int i = argc - 1; i >= 1; --i)
        if (argv[i] && std::string(argv[i]) == kSilentSwitch)
            return true;
    return false;
}

// Trailing slashes go, except for a lone root: "/opt//" gives "/opt/tvr" and "/" gives "/tvr".
std::string AppendLeaf(const std::string& picked, const std::string& leaf) {
    std::string base = picked;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        return "/" + leaf;
    return base + "/" + leaf;
}

std::string SoftwareFolderFromInstallPath(const std::string& installPath) {
    return setup::SoftwareFolderFromInstallPath(installPath);
}

// Drops one component at a time: for "/a/b/new" with only /a present, the result is "/a".
std::string NearestExistingFolder(const std::string& folder) {
    std::string path = folder.empty() ? std::string("/") : folder;
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return path;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return ".";
        if (slash == 0)
            return "/";
        path.resize(slash);
    }
}

int64_t FreeMegabytes(const std::string& folder, const StatvfsFn& statfs) {
    struct statvfs fs {};
    if (folder.empty() || statfs(NearestExistingFolder(folder).c_str(), &fs) != 0)
        return -1;
    // The 128-bit product cannot overflow before the shift to MiB, and the result is capped at
    // INT64_MAX.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
    const unsigned __int128 mb = bytes >> 20;
    return mb > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(mb);
}

bool EnoughSpace(const std::string& folder, int64_t minMb, const StatvfsFn& statfs) {
    const int64_t free = FreeMegabytes(folder, statfs);
    // A failed read (-1) is never enough, even for a negative minMb.
    return free >= 0 && free >= minMb;
}

std::string FreeSpaceText(uint64_t freeBytes) {
    // Exactly 1 GiB still shows as "1024MB", and both units round down.
    if (freeBytes > (1ull << 30))
        return "可用空间：" + std::to_string(freeBytes >> 30) + "GB";
    return "可用空间：" + std::to_string(freeBytes >> 20) + "MB";
}

}  // namespace installer
