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

std::string FilesOnDisk::missing(const std::string& name, const file_storage& files) const {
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
    for (const file_index_t i : files.file_range()) {
        if (files.pad_file_at(i) || (files.file_flags(i) & file_storage::flag_symlink) || files.file_size(i) == 0)
            continue;
        const std::string path = files.file_path(i, folder.path);
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return path + " is gone";
        if (st.st_size < files.file_size(i))
            return path + " is shorter than its " + std::to_string(files.file_size(i)) + " bytes";
    }
    return std::string();
}

}  // namespace libtorrent
