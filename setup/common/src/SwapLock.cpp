#include "setup/SwapLock.h"

#include "setup/ProcessCloser.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

namespace {

// Whether process pid has the file (dev, ino) open.
bool HasOpen(const std::string& pid, const struct stat& file) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec)) {
        struct stat st {};
        if (stat(fd.path().c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            return true;
    }
    return false;
}

std::string Describe(const std::string& pid) {
    // By its place in the installation, also when a swap moved its program folder.
    std::string name = ProcessCloser::ProgramOf(static_cast<pid_t>(std::stol(pid)));
    if (name.empty()) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, name);
    }
    return (name.empty() ? std::string("a program") : name) + " (process " + pid + ")";
}

}  // namespace

std::string SwapLock::HolderOf(const std::string& folder) {
    struct stat named {};
    if (lstat((folder + "/" + kFileName).c_str(), &named) != 0)
        return std::string();
    // /proc/locks names each lock's file as "major:minor:inode" (hex device
    // numbers) with the process that took it; a waiter's line carries "->"
    // before its type and is skipped.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(named.st_dev), minor(named.st_dev),
                  static_cast<unsigned long long>(named.st_ino));
    std::string taker;
    std::ifstream locks("/proc/locks");
    for (std::string line; taker.empty() && std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, type, advisory, mode, pid, where;
        if (fields >> id >> type >> advisory >> mode >> pid >> where && type == "FLOCK" && where == file)
            taker = pid;
    }
    if (taker.empty())
        return std::string();
    // A flock() lock belongs to the open file, not to the process that took
    // it: that one may have handed it to a child and ended. Then the holder is
    // a process that has the file open.
    if (HasOpen(taker, named))
        return Describe(taker);
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") == std::string::npos && pid != self && HasOpen(pid, named))
            return Describe(pid);
    }
    return Describe(taker);
}

SwapLock::~SwapLock() {
    // Removed while still held, so nobody can take a lock on this file later.
    unlink((m_folder + "/" + kFileName).c_str());
    close(m_fd);
}

}  // namespace setup
