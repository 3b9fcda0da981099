#include "process/NamedLock.h"

#include "process/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

NamedLock::Result NamedLock::TryAcquire(const std::string& name, std::unique_ptr<NamedLock>& lock) {
    lock.reset();
    const std::string folder = PrivateFolder::Get();
    if (folder.empty())
        return Result::Failed;
    const std::string path = folder + PrivateFolder::SafeName(name) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::HeldElsewhere : Result::Failed;
    }
    lock.reset(new NamedLock(fd, path));
    return Result::Acquired;
}

bool NamedLock::IsHeld(const std::string& name) {
    std::unique_ptr<NamedLock> probe;
    return TryAcquire(name, probe) == Result::HeldElsewhere;
}

NamedLock::~NamedLock() {
    // Closing drops the lock; the file stays, so that a waiting holder and a new
    // one always lock the same inode.
    ::close(m_fd);
}

}  // namespace Platform
