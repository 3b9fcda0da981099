/*
 * Builds a copy of a folder tree in a new folder from hard links, and syncs and exchanges paths,
 * working through directory descriptors opened with O_NOFOLLOW so that no symbolic link is
 * followed. LinkTree opens both roots and hands them to LinkAt. LinkAt walks the old tree with
 * Names, makes each subfolder afresh and links each entry. It falls back to CopyFileAt for regular
 * files that cannot be linked, and recreates symbolic links from their targets. SyncPath and
 * SyncAt fsync a file or a whole tree, children before their folder. Most failing steps stop the
 * walk and leave a message in why that names the relative path.
 */
#include "SwapTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace setup {

namespace {

// Opens folders only: O_NOFOLLOW refuses a link as the last component, and O_DIRECTORY refuses
// anything that is not a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string Errno(const std::string& what, const std::string& path) {
    // Builds messages such as "cannot read bin/skin: No such file or directory"; it must run
    // before anything else can change errno.
    return what + " " + path + ": " + std::strerror(errno);
}

std::vector<std::string> Names(int fd) {
    std::vector<std::string> names;
    // Works on a duplicate because closedir closes the descriptor it was given, while the caller
    // still owns fd. A failure to duplicate or open yields an empty list, the same as an empty
    // folder.
    const int copy = dup(fd);
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (!dir) {
        if (copy >= 0)
            close(copy);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool CopyFileAt(int fromDir, int toDir, const std::string& name, mode_t mode, const std::string& shown,
                std::string& why) {
    const int in = openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        why = Errno("cannot read", shown);
        return false;
    }
    // O_EXCL makes an entry that already exists in toDir a failure rather than overwriting it; the
    // mask drops the file-type bits of st_mode.
    const int out = openat(toDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (out >= 0) {
        // The mode is set again with fchmod because the umask may have narrowed the one given to
        // openat.
        ok = ok && fchmod(out, mode & 07777) == 0;
        // close is written first so it runs even when ok is already false; its own failure also
        // fails the copy.
        ok = close(out) == 0 && ok;
    }
    if (!ok)
        why = Errno("cannot copy", shown);
    close(in);
    return ok;
}

bool LinkAt(int oldDir, int newDir, const std::string& prefix, const std::set<std::string>& skip, std::string& why) {
    for (const std::string& name : Names(oldDir)) {
        // For example, prefix "bin" and name "skin" give "bin/skin". A match skips the entry, and
        // for a folder everything below it, since the folder is never entered.
        const std::string rel = prefix + "/" + name;
        if (skip.count(rel))
            continue;
        struct stat st {};
        if (fstatat(oldDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            why = Errno("cannot read", rel);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            // Made 0700 so entries can be created inside whatever the old mode is; the real mode
            // is applied by the fchmod below only after the folder is filled.
            if (mkdirat(newDir, name.c_str(), 0700) != 0) {
                why = Errno("cannot make folder", rel);
                return false;
            }
            const int from = openat(oldDir, name.c_str(), kFolderFlags);
            const int to = openat(newDir, name.c_str(), kFolderFlags);
            const bool ok = from >= 0 && to >= 0 && LinkAt(from, to, rel, skip, why) && fchmod(to, st.st_mode & 07777) == 0;
            if (from >= 0)
                close(from);
            if (to >= 0)
                close(to);
            if (!ok) {
                // A failed recursion has already set why; only a failed open or fchmod at this
                // level needs a message of its own.
                if (why.empty())
                    why = Errno("cannot make folder", rel);
                return false;
            }
            continue;
        }
        // Without AT_SYMLINK_FOLLOW a link is linked as itself.
        if (linkat(oldDir, name.c_str(), newDir, name.c_str(), 0) == 0)
            continue;
        // Linking fails, for example, across file systems; a regular file is then copied and keeps
        // its mode.
        if (S_ISREG(st.st_mode)) {
            if (!CopyFileAt(oldDir, newDir, name, st.st_mode, rel, why))
                return false;
            continue;
        }
        // A symbolic link is recreated from its target text, read up to 4095 bytes and terminated
        // by hand because readlinkat does not terminate it.
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlinkat(oldDir, name.c_str(), target, sizeof target - 1);
            if (n >= 0) {
                target[n] = '\0';
                if (symlinkat(target, newDir, name.c_str()) == 0)
                    continue;
            }
        }
        // Anything else that could not be linked, such as a device, FIFO or socket, ends the walk.
        why = Errno("cannot carry over", rel);
        return false;
    }
    return true;
}

bool SyncAt(int fd, bool recurse, const std::string& shown, std::string& why) {
    if (recurse) {
        // Children are synced before the folder itself. An entry that cannot be stat'ed, a link,
        // and anything that is neither a file nor a folder are passed over.
        for (const std::string& name : Names(fd)) {
            struct stat st {};
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
                continue;
            const bool folder = S_ISDIR(st.st_mode);
            if (!folder && !S_ISREG(st.st_mode))
                continue;
            const int child = openat(fd, name.c_str(), (folder ? kFolderFlags : O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (child < 0) {
                why = Errno("cannot sync", shown + "/" + name);
                return false;
            }
            // recurse is set only for a subfolder, so a file gets a single fsync.
            const bool ok = SyncAt(child, folder, shown + "/" + name, why);
            close(child);
            if (!ok)
                return false;
        }
    }
    if (fsync(fd) != 0) {
        why = Errno("cannot sync", shown);
        return false;
    }
    return true;
}

}  // namespace

bool LinkTree(const std::string& oldFolder, const std::string& newFolder, const std::string& prefix,
              const std::set<std::string>& skip, std::string& why) {
    // Both roots must be real folders, not links; when both fail, the message names the old
    // folder.
    const int from = open(oldFolder.c_str(), kFolderFlags);
    const int to = open(newFolder.c_str(), kFolderFlags);
    bool ok = from >= 0 && to >= 0;
    if (!ok)
        why = Errno("cannot open", from < 0 ? oldFolder : newFolder);
    else
        ok = LinkAt(from, to, prefix, skip, why);
    if (from >= 0)
        close(from);
    if (to >= 0)
        close(to);
    return ok;
}

bool SyncPath(const std::string& path, bool recurse, std::string& why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        why = Errno("cannot sync", path);
        return false;
    }
    // A link, and anything that is neither a file nor a folder (a FIFO would
    // hold the open), has nothing to sync, as in SyncAt.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return true;
    const int fd = open(path.c_str(), S_ISDIR(st.st_mode) ? kFolderFlags : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = Errno("cannot sync", path);
        return false;
    }
    // Recursion applies only to a folder, so a file given with recurse is synced alone.
    const bool ok = SyncAt(fd, recurse && S_ISDIR(st.st_mode), path, why);
    close(fd);
    return ok;
}

bool ExchangePaths(const std::string& a, const std::string& b) {
    // AT_FDCWD resolves relative paths against the current working directory; RENAME_EXCHANGE
    // needs both paths to exist.
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    // Any lstat failure, not only a missing path, gives 0.
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace setup
