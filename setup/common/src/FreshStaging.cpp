#include "setup/FreshStaging.h"

#include "setup/InstalledFiles.h"
#include "setup/ShellFolders.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace setup {

namespace {

constexpr const char* kStagingMark = ".tvr-staging-";

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path the note may name: absolute, a hidden folder whose name says it is a
// fresh installation's staging, no line break.
bool IsStagingPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || path.find('\n') != std::string::npos)
        return false;
    const std::string name = path.substr(slash + 1);
    const size_t mark = name.find(kStagingMark);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 1 &&
           name.size() > mark + std::strlen(kStagingMark) && path.find("/../") == std::string::npos;
}

// The software folder a staging path of IsStagingPath stands for:
// "<parent>/.<name>.tvr-staging-XXXXXX" is made for "<parent>/<name>".
std::string SoftwareFolderOf(const std::string& staging) {
    const size_t slash = staging.find_last_of('/');
    const std::string name = staging.substr(slash + 1);
    const std::string parent = ParentOf(staging);
    return (parent == "/" ? std::string() : parent) + "/" + name.substr(1, name.find(kStagingMark) - 1);
}

// The note: the staging folder's path on its first line, its device and inode
// as the installer made it on the second.
std::string NoteText(const std::string& path, unsigned long long device, unsigned long long inode) {
    return path + "\n" + std::to_string(device) + " " + std::to_string(inode) + "\n";
}

// Reads a note of NoteText; false for anything else (an older installer's
// note held the path alone, and proves nothing about the folder at it).
bool ParseNote(const std::string& text, std::string& path, dev_t& device, ino_t& inode) {
    const size_t first = text.find('\n');
    unsigned long long dev = 0, ino = 0;
    if (first == std::string::npos || std::sscanf(text.c_str() + first + 1, "%llu %llu", &dev, &ino) != 2)
        return false;
    path = text.substr(0, first);
    device = static_cast<dev_t>(dev);
    inode = static_cast<ino_t>(ino);
    return text == NoteText(path, dev, ino);
}

}  // namespace

std::string FreshStaging::NotePath() {
    return Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataPath()) + "FreshInstallStaging.txt";
}

std::string FreshStaging::StemOf(const std::string& softwareFolder) {
    return "." + softwareFolder.substr(softwareFolder.find_last_of('/') + 1) + kStagingMark;
}

FreshStaging::FreshStaging(const std::string& softwareFolder, std::string* why) {
    const std::string parent = ParentOf(softwareFolder);
    std::string pattern = (parent == "/" ? std::string() : parent) + "/" + StemOf(softwareFolder) + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        if (why)
            *why = "cannot make " + pattern + ": " + std::strerror(errno);
        return;
    }
    m_path = pattern;
    m_fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat made {};
    if (m_fd < 0 || fstat(m_fd, &made) != 0)
        return;  // not noted: nobody but this run may remove it
    flock(m_fd, LOCK_EX | LOCK_NB);
    m_note = NoteText(m_path, made.st_dev, made.st_ino);
    Util::FilePathUtil::CreatePath(Util::FilePathUtil::GetAppDataPath());
    Util::WholeFile::WriteAtomically(NotePath(), m_note);
}

FreshStaging::~FreshStaging() {
    if (!m_note.empty()) {
        std::string noted;
        if (Util::WholeFile::Read(NotePath(), 8192, &noted) == Util::WholeFile::ReadResult::Read && noted == m_note)
            unlink(NotePath().c_str());
    }
    if (m_fd >= 0)
        close(m_fd);
}

bool FreshStaging::RemoveLeft() {
    std::string noted;
    if (Util::WholeFile::Read(NotePath(), 8192, &noted) != Util::WholeFile::ReadResult::Read)
        return false;
    // The note is a text file anyone may have written: it names a folder to
    // remove only where that folder is the one the installer made (its device
    // and inode as noted) beside a software folder an installation may have.
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    if (!ParseNote(noted, path, device, inode) || !IsStagingPath(path) ||
        !IsPlaceForInstallation(SoftwareFolderOf(path))) {
        unlink(NotePath().c_str());
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Gone already (or a link, which is never followed): nothing to remove.
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
            unlink(NotePath().c_str());
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode) {
        // Another folder of that name (the user's): never the installer's.
        close(fd);
        unlink(NotePath().c_str());
        return false;
    }
    // An installer at work holds its folder: it stays.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool removed = false;
    if (free) {
        removed = DeleteTree(path);
        unlink(NotePath().c_str());
    }
    close(fd);
    return removed;
}

}  // namespace setup
