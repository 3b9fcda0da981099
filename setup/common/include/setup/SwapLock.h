#pragma once
// The lock that makes every change of one installation's files exclusive: the
// installer's upgrade, the updater's unpacking, the uninstaller's removal and
// the recovery that the client and the updater run when they start all take it
// before they touch the installation, and StagedSwap only works under it.
//
// It is a file in the installation itself (kFileName in the software folder),
// held with flock(): the lock is the folder's, whatever the user's session or
// runtime folder, and the kernel drops it with the process, so a killed holder
// never leaves a stale lock. The holder removes the file when it lets go, so an
// installation carries no lock file between changes; a waiter that got the lock
// on a file removed meanwhile notices and takes the new one.
//
// Thread contract: one object per holder; within one process a second
// Acquire for the same folder waits like any other process would, so a caller
// hands its lock down instead of taking it twice.
#include <memory>
#include <string>

namespace setup {

class SwapLock {
public:
    static constexpr const char* kFileName = ".tvr-swap-lock";

    enum class Result {
        Acquired,
        Busy,    // another process held it for the whole wait
        Failed,  // the lock file cannot be made (no folder, no rights): nothing can change here either
    };

    // Takes the lock of the installation folder (without a trailing "/"),
    // waiting at most waitMs for a holder to let go. why says what failed.
    static Result Acquire(const std::string& folder, int waitMs, std::unique_ptr<SwapLock>& lock,
                          std::string* why = nullptr);

    // Who holds the lock of folder now: "<program> (process <pid>)", or empty
    // when nobody does or the holder cannot be seen (another user's process,
    // another pid namespace). For messages only: the holder may let go at once.
    static std::string HolderOf(const std::string& folder);

    ~SwapLock();
    SwapLock(const SwapLock&) = delete;
    SwapLock& operator=(const SwapLock&) = delete;

    const std::string& Folder() const { return m_folder; }

private:
    SwapLock(int fd, std::string folder) : m_fd(fd), m_folder(std::move(folder)) {}
    int m_fd;
    std::string m_folder;
};

}  // namespace setup
