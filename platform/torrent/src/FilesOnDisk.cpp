/*
 * Keeps, for each torrent name, where its download goes and checks whether that download is still
 * on disk. remember records the download folder's device and inode, its path with links resolved,
 * the entry the torrent puts there, and the unlinked mapped files already inside it, which are
 * marked stale. due spaces out the looks. lost compares both folder identities and one shared read
 * of /proc/self/maps against the entry. missing stats each wanted file by name, then looks again
 * for unlinked mapped files under the folder. full reads the free room with statvfs.
 */
#include "FilesOnDisk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace libtorrent {

namespace {

// The kernel appends this to a mapped file's path in /proc/self/maps once its name was unlinked.
constexpr std::string_view kDeleted = " (deleted)";

// Ensures a trailing slash, so a prefix test for "/dl/" cannot match "/dl2/...": "/dl" becomes
// "/dl/", "/dl/" stays as it is, and "" becomes "/".
std::string under(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

std::vector<FilesOnDisk::Unlinked> FilesOnDisk::unlinkedMappedFiles() {
    std::vector<Unlinked> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A line no longer than the suffix cannot hold a path.
        if (line.size() <= kDeleted.size() ||
            line.compare(line.size() - kDeleted.size(), kDeleted.size(), kDeleted) != 0)
            continue;
        // address perms offset device inode path
        const size_t path = line.find('/');
        if (path == std::string::npos)
            continue;
        std::istringstream fields(line.substr(0, path));
        std::string address, perms, offset, device;
        Unlinked file;
        // The fifth field is the inode; a line that does not parse is skipped.
        if (!(fields >> address >> perms >> offset >> device >> file.inode))
            continue;
        // Drops the suffix: "/dl/Game/a.bin (deleted)" gives "/dl/Game/a.bin".
        file.path = line.substr(path, line.size() - kDeleted.size() - path);
        found.push_back(std::move(file));
    }
    return found;
}

bool FilesOnDisk::holds(const Entry& entry, const std::string& path) {
    // With no resolved folder (canonical failed) or no top, nothing is held, so no unlinked file
    // counts against the torrent.
    if (entry.real.empty() || entry.top.empty())
        return false;
    const std::string top = under(entry.real) + entry.top;
    // With real "/dl" and top "Game", "/dl/Game" and "/dl/Game/x" match, but "/dl/Game2" does not.
    return path == top || path.compare(0, top.size() + 1, top + '/') == 0;
}

std::string FilesOnDisk::unlinkedOf(Entry& entry, const std::vector<Unlinked>& unlinked) {
    const std::string folder = under(entry.real);
    std::set<unsigned long long> stillStale;
    std::string found;
    // The stale set is rebuilt from those still listed, so an inode that dropped out of the list
    // is no longer excused later.
    for (const Unlinked& file : unlinked) {
        if (!holds(entry, file.path))
            continue;
        if (entry.stale.count(file.inode))
            stillStale.insert(file.inode);
        else if (found.empty())
            found = file.path.substr(folder.size());
    }
    entry.stale = std::move(stillStale);
    return found;
}

FilesOnDisk::Identity FilesOnDisk::identityOf(const std::string& path) {
    Identity id;
    struct stat st {};
    // Only a directory gets an identity; anything else leaves known false, and changed then skips
    // it.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.known = true;
    }
    return id;
}

void FilesOnDisk::remember(const std::string& name, const std::string& folder, const std::string& top,
                           bool ownFolder) {
    Entry entry;
    entry.path = folder;
    entry.folder = identityOf(folder);
    std::error_code ec;
    // The error is ignored: for a missing folder real stays empty, and holds then matches nothing.
    entry.real = std::filesystem::canonical(folder, ec).string();
    entry.top = top;
    entry.ownFolder = ownFolder;
    // Files already unlinked there while mapped belong to an earlier download and are excused as
    // stale.
    for (const Unlinked& file : unlinkedMappedFiles())
        if (holds(entry, file.path))
            entry.stale.insert(file.inode);
    // Replaces any earlier entry, resetting own and nextLook, so the first due call returns true.
    m_entries[name] = entry;
}

void FilesOnDisk::renew(const std::string& name) {
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return;
    // Copied first, because remember overwrites this map entry.
    const Entry old = found->second;
    std::error_code ec;
    // The error is ignored; if the folder still does not exist, its identity stays unknown.
    std::filesystem::create_directories(old.path, ec);
    remember(name, old.path, old.top, old.ownFolder);
}

void FilesOnDisk::forget(const std::string& name) {
    m_entries.erase(name);
}

bool FilesOnDisk::due(const std::string& name, Clock::time_point now) {
    const auto found = m_entries.find(name);
    if (found == m_entries.end() || now < found->second.nextLook)
        return false;
    // A look at t takes the turn, and the next one is due at t + 1 s.
    found->second.nextLook = now + kLookGap;
    return true;
}

std::string FilesOnDisk::changed(const Entry& entry) {
    const auto compare = [](const std::string& path, const Identity& was, const char* what) -> std::string {
        if (!was.known)
            return std::string();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::string(what) + " " + path + " is gone";
        if (st.st_dev != was.device || st.st_ino != was.inode)
            return std::string(what) + " " + path + " was removed and made again";
        return std::string();
    };
    std::string why = compare(entry.path, entry.folder, "the download folder");
    // The own folder is compared only when the download folder is unchanged, so the first reason
    // found is the one reported.
    if (why.empty() && entry.ownFolder)
        why = compare((std::filesystem::path(entry.path) / entry.top).string(), entry.own, "the torrent's folder");
    return why;
}

std::string FilesOnDisk::lost(const std::string& name, const std::vector<Unlinked>& unlinked) {
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return std::string();
    Entry& entry = found->second;
    if (std::string why = changed(entry); !why.empty())
        return why;
    if (const std::string file = unlinkedOf(entry, unlinked); !file.empty())
        return "the file " + (std::filesystem::path(entry.path) / file).string() + " was deleted while it was downloaded";
    // Learned only after the checks pass; until the folder exists, known stays false and it is
    // tried at each look.
    if (entry.ownFolder && !entry.own.known)
        entry.own = identityOf((std::filesystem::path(entry.path) / entry.top).string());
    return std::string();
}

std::string FilesOnDisk::missing(const std::string& name, const file_storage& files,
                                 const std::vector<download_priority_t>& priorities) const {
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return std::string();
    const Entry& entry = found->second;
    if (std::string why = changed(entry); !why.empty())
        return why;
    // Every file the library wrote into, by name. Empty files hold nothing
    // of the download, pad files are never written, and files the library
    // was told to skip are not expected.
    const std::filesystem::path root(entry.path);
    std::set<std::string> wanted;
    for (const file_index_t i : files.file_range()) {
        if (files.pad_file_at(i) || files.file_size(i) == 0)
            continue;
        // Priorities may be shorter than the file list, and a file without one is expected.
        if (static_cast<size_t>(static_cast<int>(i)) < priorities.size() &&
            priorities[static_cast<size_t>(static_cast<int>(i))] == dont_download)
            continue;
        const std::string relative = files.file_path(i);
        const std::string path = (root / relative).string();
        struct stat st {};
        // Stops at the first file that is not there.
        if (::stat(path.c_str(), &st) != 0)
            return "the file " + path + " is gone";
        if (!S_ISREG(st.st_mode))
            return "the file " + path + " is not a regular file";
        // Normalised so it compares with kernel paths made relative to the resolved folder.
        wanted.insert(std::filesystem::path(relative).lexically_normal().string());
    }
    // A file deleted and made again under its name (by the library, or by
    // another program) while the library still writes into the one deleted:
    // what is there by name is not what was downloaded.
    if (entry.real.empty())
        return std::string();
    const std::string folder = under(entry.real);
    for (const Unlinked& file : unlinkedMappedFiles()) {
        // Any unlinked mapped file under the folder counts, not only those under top, unless it is
        // stale; stale is not updated here.
        if (file.path.compare(0, folder.size(), folder) != 0 || entry.stale.count(file.inode))
            continue;
        const std::string relative = file.path.substr(folder.size());
        if (wanted.count(relative))
            return "the file " + (root / relative).string() + " was deleted while it was downloaded";
    }
    return std::string();
}

bool FilesOnDisk::full(const std::string& name) const {
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return false;
    struct statvfs fs {};
    if (::statvfs(found->second.path.c_str(), &fs) != 0)
        return false;
    // Example: 200 free blocks of 4096 bytes is 819200, which is below 1 MiB, so the disk is full;
    // a failed statvfs counts as not full.
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) < kFullBelow;
}

}  // namespace libtorrent
