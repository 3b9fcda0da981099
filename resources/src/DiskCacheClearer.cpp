/*
 * Walks one cache folder through a directory descriptor and unlinks each regular file whose later
 * of access and modification time falls before the age limit fixed at construction.
 */
#include "DiskCacheClearer.h"

#include "util/StringEncoding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace RcMgr {

void DiskCacheClearer::clearFolder(const std::wstring& folder) const
{
    if (folder.find(L"/Cache/") == std::wstring::npos)
        return;
    const std::string path = Util::StringEncoding::toUtf8(folder);
    // O_NOFOLLOW refuses a folder whose last component is a link, and entries are then stat-ed and
    // unlinked relative to this descriptor without following links, so links inside are skipped as
    // non-regular.
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int64_t lastUse = std::max<int64_t>(st.st_atim.tv_sec, st.st_mtim.tv_sec);
        if (lastUse < m_ageLimit)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace RcMgr
