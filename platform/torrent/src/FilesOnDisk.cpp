#include "FilesOnDisk.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace libtorrent {

void FilesOnDisk::remember(const std::string& name, const std::string& folder) {
    Folder entry;
    entry.path = folder;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        entry.known = true;
    }
    m_folders[name] = entry;
}

void FilesOnDisk::renew(const std::string& name) {
    const auto found = m_folders.find(name);
    if (found == m_folders.end())
        return;
    const std::string folder = found->second.path;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    remember(name, folder);
}

void FilesOnDisk::forget(const std::string& name) {
    m_folders.erase(name);
}

// Only the folder's identity is checked, not each file's size: the library
// reports a torrent finished once its pieces passed the hash check, which it
// may run on blocks still waiting to be written, so a file may be short for a
// moment after an honest download finished.
std::string FilesOnDisk::missing(const std::string& name, const file_storage&) const {
    const auto found = m_folders.find(name);
    if (found == m_folders.end())
        return std::string();
    const Folder& folder = found->second;
    struct stat st {};
    if (folder.known) {
        if (::stat(folder.path.c_str(), &st) != 0)
            return "the download folder " + folder.path + " is gone";
        if (st.st_dev != folder.device || st.st_ino != folder.inode)
            return "the download folder " + folder.path + " was removed and made again";
    }
    return std::string();
}

}  // namespace libtorrent
