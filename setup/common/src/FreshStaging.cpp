#include "setup/FreshStaging.h"

#include "setup/ShellFolders.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (m_fd >= 0)
        flock(m_fd, LOCK_EX | LOCK_NB);
    Util::FilePathUtil::CreatePath(Util::FilePathUtil::GetAppDataPath());
    Util::WholeFile::WriteAtomically(NotePath(), m_path + "\n");
}

FreshStaging::~FreshStaging() {
    if (!m_path.empty()) {
        std::string noted;
        if (Util::WholeFile::Read(NotePath(), 8192, &noted) == Util::WholeFile::ReadResult::Read &&
            noted == m_path + "\n")
            unlink(NotePath().c_str());
    }
    if (m_fd >= 0)
        close(m_fd);
}

bool FreshStaging::RemoveLeft() {
    std::string noted;
    if (Util::WholeFile::Read(NotePath(), 8192, &noted) != Util::WholeFile::ReadResult::Read)
        return false;
    const std::string path = noted.empty() || noted.back() != '\n' ? std::string() : noted.substr(0, noted.size() - 1);
    if (!IsStagingPath(path)) {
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
