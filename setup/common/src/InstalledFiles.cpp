/*
 * Decides whether a folder may hold, or be deleted as, a per-user installation, and removes the
 * files listed in kInstalledFiles from it. IsPlaceForInstallation judges an absolute path by where
 * it resolves, refusing system trees, top-level holder folders and the home folder itself.
 * IsDeletableInstallation also requires the folder to exist as a real folder carrying the install
 * marker. DeleteInstalledFiles runs only after that check and walks the list through the no-follow
 * helpers, so each removal stays below the opened base.
 */
#include "setup/InstalledFiles.h"

#include "NoFollowTree.h"
#include "setup/ShellFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace setup {

// Only a regular file found by lstat counts; a link with the marker's name does not.
bool HasInstallMarker(const std::string& root) {
    if (root.empty())
        return false;
    struct stat st {};
    return lstat((root + "/" + kInstallMarkerName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string SoftwareFolderFromInstallPath(const std::string& installPath) {
    static const std::string ending = "/bin/TVR";
    // For example "/home/u/TVR/bin/TVR" gives "/home/u/TVR"; "/bin/TVR" alone, or any path not
    // ending so, gives "".
    if (installPath.size() <= ending.size() ||
        installPath.compare(installPath.size() - ending.size(), ending.size(), ending) != 0)
        return std::string();
    return installPath.substr(0, installPath.size() - ending.size());
}

bool IsSystemFolder(const std::filesystem::path& real) {
    // The system's own trees: nothing below them is a per-user installation.
    static const char* const trees[] = {"/bin", "/boot", "/dev",  "/etc",   "/lib", "/lib32",
                                        "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr"};
    // Folders that hold other folders, never an installation themselves.
    static const char* const tops[] = {"/", "/home", "/root", "/opt", "/var", "/run", "/tmp", "/srv", "/mnt", "/media"};
    for (const char* top : tops)
        if (real == top)
            return true;
    for (const char* tree : trees) {
        const std::filesystem::path base(tree);
        // Compares whole components, so "/usr/local/x" matches "/usr" while "/usrx" does not;
        // "/opt" is refused as a top, but "/opt/TVR" passes.
        auto [end, ignored] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
        if (end == base.end())
            return true;
    }
    return false;
}

bool IsPlaceForInstallation(const std::string& folder) {
    if (folder.empty() || folder[0] != '/')
        return false;
    struct stat st {};
    // An existing entry must be a folder by lstat, so a link to one is refused; a missing one is
    // allowed, and any other lstat error refuses.
    if (lstat(folder.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : errno != ENOENT)
        return false;
    // A folder still to be made is judged by where it will be once made.
    std::error_code ec;
    // weakly_canonical resolves the existing leading part, so "/home/u/l/TVR", with l linking to
    // /usr, becomes "/usr/TVR" and is refused.
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    if (ec || IsSystemFolder(real))
        return false;
    if (const char* home = std::getenv("HOME")) {
        const std::filesystem::path realHome = std::filesystem::canonical(home, ec);
        if (!ec && real == realHome)
            return false;
    }
    return true;
}

bool IsDeletableInstallation(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && IsPlaceForInstallation(folder) &&
           HasInstallMarker(folder);
}

void DeleteInstalledFiles(const std::string& base, int pauseMs) {
    if (!IsDeletableInstallation(base))
        return;
    // Every step below base is taken without following a link: a "bin" that
    // points to another folder must not have that folder's files deleted.
    const int root = OpenFolderNoFollow(base);
    if (root < 0)
        return;
    // The list ends at an entry with an empty path. "skin/" is trimmed to parent "" (the base
    // itself) and leaf "skin"; an entry not marked as a folder is skipped where a folder stands.
    for (const InstalledFile* entry = kInstalledFiles; entry->path[0] != '\0'; ++entry) {
        std::string rel = entry->path;
        while (!rel.empty() && rel.back() == '/')
            rel.pop_back();
        const size_t slash = rel.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
        const int folder = OpenBelowNoFollow(root, parent);
        struct stat st {};
        if (folder >= 0 && fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (entry->isFolder || !S_ISDIR(st.st_mode)))
            RemoveEntryAt(folder, leaf);
        if (folder >= 0)
            close(folder);
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    close(root);
}

}  // namespace setup
