#pragma once
// Named mutexes of the client: per-user lock files held with flock() in the
// private runtime folder. A lock is "held" for as long as the process that took
// it keeps the NamedLock object (or until it ends: the kernel drops the lock
// with the process, so a crash never leaves a stale lock behind).
//
// The same name always means the same lock for one user; other users have their
// own folder and never collide.
#include <memory>
#include <string>

namespace Platform {

class NamedLock {
public:
    enum class Result {
        Acquired,     // this process holds the lock now
        HeldElsewhere,  // another holder has it
        Failed,       // the lock file could not be made (folder unusable)
    };

    // Tries to take the lock without waiting. On Acquired, lock holds it.
    static Result TryAcquire(const std::string& name, std::unique_ptr<NamedLock>& lock);
    // True when another holder has the lock right now (the probe itself takes
    // nothing for longer than the call).
    static bool IsHeld(const std::string& name);

    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // The lock file's path.
    const std::string& path() const { return m_path; }

private:
    NamedLock(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    std::string m_path;
};

}  // namespace Platform
