/*
 * Carries out the link-free walking declared in NoFollowTree.h. OpenBelowNoFollow descends with
 * one openat per component. RemoveEntryAt deletes an entry, emptying a folder first through
 * EmptyFolder, which calls RemoveEntryAt again for each child. IsInsideName screens relative names
 * before they reach these.
 */
#include "NoFollowTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

namespace setup {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empties the open folder fd (taken over and closed here).
void EmptyFolder(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    // Names are gathered before any removal, as POSIX leaves it open whether readdir reports
    // entries removed after the listing began.
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names)
        RemoveEntryAt(dirfd(dir), name);
    closedir(dir);
}

}  // namespace

int OpenFolderNoFollow(const std::string& folder) {
    if (folder.empty() || folder[0] != '/')
        return -1;
    return open(folder.c_str(), kFolderFlags);
}

int OpenBelowNoFollow(int dirfd, const std::string& rel) {
    // The dup leaves dirfd open for the caller. For "a/b" the descriptor is swapped for a, then
    // for b, each earlier one closed; "" returns the dup itself, empty parts are skipped and ".."
    // ends with -1.
    int fd = dup(dirfd);
    size_t start = 0;
    while (fd >= 0 && start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        const int next = part == ".." ? -1 : openat(fd, part.c_str(), kFolderFlags);
        close(fd);
        fd = next;
    }
    return fd;
}

bool RemoveEntryAt(int dirfd, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    struct stat st {};
    // A name already gone counts as removed.
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT;
    // If a link replaced the folder since fstatat, O_NOFOLLOW makes this open fail and the rmdir
    // below fails too.
    const int fd = openat(dirfd, name.c_str(), kFolderFlags);
    if (fd >= 0)
        EmptyFolder(fd);
    return unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool IsInsideName(const std::string& rel) {
    if (rel.empty() || rel[0] == '/' || rel.find('\n') != std::string::npos)
        return false;
    std::istringstream parts(rel);
    std::string part;
    // getline yields no part after a final "/", so "a/" passes while "a//b" does not.
    while (std::getline(parts, part, '/'))
        if (part.empty() || part == "." || part == "..")
            return false;
    return true;
}

}  // namespace setup
