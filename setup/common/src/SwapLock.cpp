#include "setup/SwapLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace setup {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

SwapLock::Result SwapLock::Acquire(const std::string& folder, int waitMs, std::unique_ptr<SwapLock>& lock,
                                   std::string* why) {
    lock.reset();
    const std::string path = folder + "/" + kFileName;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (why)
                *why = "cannot make the lock " + path + ": " + std::strerror(errno);
            return Result::Failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us removes the file before it lets go: a lock on
            // a file that is no longer at the path guards nothing.
            struct stat held {}, named {};
            if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                lock.reset(new SwapLock(fd, folder));
                return Result::Acquired;
            }
            close(fd);
            continue;
        }
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            if (why)
                *why = "cannot lock " + path + ": " + std::strerror(error);
            return Result::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (why)
                *why = "another set-up program is changing " + folder;
            return Result::Busy;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

SwapLock::~SwapLock() {
    // Removed while still held, so nobody can take a lock on this file later.
    unlink((m_folder + "/" + kFileName).c_str());
    close(m_fd);
}

}  // namespace setup
