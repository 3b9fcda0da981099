#include "StagedSwap.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace unzipdetail {

namespace {

std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string ParentOf(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool MakePrivateFolder(const std::string& dest, const char* stem, std::string& path, std::string& why) {
    std::string pattern = dest + "/" + stem + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        why = Errno("cannot make", pattern);
        return false;
    }
    path = pattern;
    return true;
}

void RemoveTree(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // removes links, never follows them
}

}  // namespace

StagedSwap::StagedSwap(std::string dest) : m_dest(std::move(dest)) {}

StagedSwap::~StagedSwap() {
    RemoveTree(m_staging);
    RemoveTree(m_backup);
}

bool StagedSwap::Prepare(std::string& why) {
    // Folders an earlier unpacking left when it was killed halfway; one unpacking
    // runs at a time (the updater's lock), so none of them is in use.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_dest, ec)) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind(".tvr-staging-", 0) == 0 || name.rfind(".tvr-backup-", 0) == 0) &&
            entry.is_directory(ec) && !entry.is_symlink(ec))
            RemoveTree(entry.path().string());
    }
    return MakePrivateFolder(m_dest, ".tvr-staging-", m_staging, why);
}

bool StagedSwap::EnsureFolders(const std::string& root, const std::string& relFolder, bool recordCreated,
                               std::string& why) {
    std::string path = root;
    size_t start = 0;
    while (start < relFolder.size()) {
        size_t end = relFolder.find('/', start);
        if (end == std::string::npos)
            end = relFolder.size();
        path += "/" + relFolder.substr(start, end - start);
        start = end + 1;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            // A link in the destination could lead the files anywhere.
            if (!S_ISDIR(st.st_mode)) {
                why = path + " is a link or not a folder";
                return false;
            }
            continue;
        }
        if (mkdir(path.c_str(), 0755) != 0) {
            why = Errno("cannot make folder", path);
            return false;
        }
        if (recordCreated)
            m_createdFolders.push_back(path);
    }
    return true;
}

bool StagedSwap::StagedFile(const std::string& rel, std::string& path, std::string& why) {
    if (!EnsureFolders(m_staging, ParentOf(rel), false, why))
        return false;
    path = m_staging + "/" + rel;
    struct stat st {};
    // A folder entry of the same name came first: the archive contradicts itself.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "entry " + rel + " is both a folder and a file";
        return false;
    }
    return true;
}

void StagedSwap::AddFile(const std::string& rel) { m_files.push_back(rel); }
void StagedSwap::AddFolder(const std::string& rel) { m_folders.push_back(rel); }

mode_t StagedSwap::ExistingMode(const std::string& rel) const {
    struct stat st {};
    if (lstat((m_dest + "/" + rel).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0644;
}

bool StagedSwap::SwapOne(const std::string& rel, std::string& why) {
    if (!EnsureFolders(m_dest, ParentOf(rel), true, why))
        return false;
    const std::string target = m_dest + "/" + rel;
    Done done{target, std::string()};
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = target + " is a folder";
            return false;
        }
        if (m_backup.empty() && !MakePrivateFolder(m_dest, ".tvr-backup-", m_backup, why))
            return false;
        if (!EnsureFolders(m_backup, ParentOf(rel), false, why))
            return false;
        done.backup = m_backup + "/" + rel;
        // A hard link keeps the old file reachable while the new one is renamed
        // over the name, so the name never goes missing; where links are not
        // allowed the old file is moved aside instead.
        if (link(target.c_str(), done.backup.c_str()) != 0 && rename(target.c_str(), done.backup.c_str()) != 0) {
            why = Errno("cannot keep a backup of", target);
            return false;
        }
    }
    if (rename((m_staging + "/" + rel).c_str(), target.c_str()) != 0) {
        why = Errno("cannot move into place", target);
        if (!done.backup.empty())
            rename(done.backup.c_str(), target.c_str());
        return false;
    }
    m_done.push_back(std::move(done));
    return true;
}

bool StagedSwap::Commit(std::string& why) {
    for (const std::string& folder : m_folders) {
        if (!EnsureFolders(m_dest, folder, true, why)) {
            Rollback();
            return false;
        }
    }
    // The last entry of a name is what the staging folder holds; swap each name once.
    std::set<std::string> swapped;
    for (const std::string& rel : m_files) {
        if (!swapped.insert(rel).second)
            continue;
        if (!SwapOne(rel, why)) {
            Rollback();
            return false;
        }
    }
    return true;
}

void StagedSwap::Rollback() {
    for (auto it = m_done.rbegin(); it != m_done.rend(); ++it) {
        if (it->backup.empty())
            unlink(it->target.c_str());
        else
            rename(it->backup.c_str(), it->target.c_str());
    }
    m_done.clear();
    for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it)
        rmdir(it->c_str());
    m_createdFolders.clear();
}

}  // namespace unzipdetail
