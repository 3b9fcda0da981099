/*
 * Finds and ends the current user's processes running a given program, through pidfds, so a signal
 * or wait reaches the process that was looked up. FindByProgram scans /proc and compares each
 * executable, passed through ProgramOf, with the path KernelPath resolves. CloseProcess tries
 * SIGTERM, then SIGKILL. CloseAllByProgram repeats find-and-close for a few rounds, and WaitForEnd
 * waits on given pids under one shared deadline.
 */
#include "setup/ProcessCloser.h"

#include "setup/StagedSwap.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace setup {

namespace {

// Rounds of CloseAllByProgram: a client that is closed may have been starting a
// second copy at that moment; more than that is something restarting it.
constexpr int kRounds = 3;
constexpr const char* kDeleted = " (deleted)";

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int fd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

// The program's path as the kernel names a running executable: its folder's
// links resolved (the program itself may be gone).
std::string KernelPath(const std::string& programPath) {
    std::error_code ec;
    const std::filesystem::path path(programPath);
    // Only the folder is resolved: "/home/u/l/bin/TVR", with l linking to /opt/x, gives
    // "/opt/x/bin/TVR" even when the program file is gone; on error the path is used as given.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(path.parent_path(), ec);
    return ec ? programPath : (folder / path.filename()).string();
}

bool WaitGone(int pidfd, int waitMs) {
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
        // A pidfd becomes readable when its process ends; a negative waitMs waits without limit,
        // and a timeout or an error returns false.
        const int rc = poll(&p, 1, waitMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

}  // namespace

std::string ProcessCloser::ProgramOf(pid_t pid) {
    char link[PATH_MAX + 32];
    const std::string proc = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(proc.c_str(), link, sizeof(link) - 1);
    if (n <= 0)
        return std::string();
    std::string path(link, static_cast<size_t>(n));
    const std::string deleted = kDeleted;
    // The kernel appends " (deleted)" to the exe link of a program whose file was removed; cutting
    // it lets such a process still match.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return StagedSwap::ProgramInInstallation(path);
}

std::vector<pid_t> ProcessCloser::FindByProgram(const std::string& programPath) {
    std::vector<pid_t> found;
    if (programPath.empty())
        return found;
    const std::string wanted = KernelPath(programPath);
    DIR* dir = opendir("/proc");
    if (!dir)
        return found;
    const uid_t me = getuid();
    const pid_t self = getpid();
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0' || pid == self)
            continue;
        struct stat st {};
        // Only processes whose /proc entry belongs to the real user are considered; the caller's
        // own pid is skipped above.
        if (stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) != 0 || st.st_uid != me)
            continue;
        if (ProgramOf(static_cast<pid_t>(pid)) == wanted)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(dir);
    return found;
}

bool ProcessCloser::CloseProcess(pid_t pid, int waitMs, const std::string& expectedProgram) {
    const int fd = PidfdOpen(pid);
    if (fd < 0)
        return errno == ESRCH;
    bool gone = false;
    // Checked after the pidfd holds the process: from here the pid cannot change hands.
    if (!expectedProgram.empty() && ProgramOf(pid) != KernelPath(expectedProgram)) {
        gone = true;
    } else if (PidfdSignal(fd, SIGTERM) != 0) {
        gone = errno == ESRCH;
    } else if (WaitGone(fd, waitMs)) {
        gone = true;
    } else if (PidfdSignal(fd, SIGKILL) != 0) {
        gone = errno == ESRCH;
    } else {
        gone = WaitGone(fd, waitMs);
    }
    close(fd);
    return gone;
}

bool ProcessCloser::CloseAllByProgram(const std::string& programPath, int waitMs) {
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<pid_t> pids = FindByProgram(programPath);
        if (pids.empty())
            return true;
        for (pid_t pid : pids)
            if (!CloseProcess(pid, waitMs, programPath))
                return false;
    }
    // After the last round, any process still found makes the call fail, just as one surviving
    // SIGKILL ended it early.
    return FindByProgram(programPath).empty();
}

bool ProcessCloser::WaitForEnd(const std::vector<pid_t>& pids, int waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (const pid_t pid : pids) {
        const int fd = PidfdOpen(pid);
        if (fd < 0) {
            if (errno == ESRCH)
                continue;
            return false;
        }
        // The deadline is shared: earlier pids shorten later waits, and once it passes, a zero
        // timeout only checks whether the process has already ended.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const bool gone = WaitGone(fd, static_cast<int>(left > 0 ? left : 0));
        close(fd);
        if (!gone)
            return false;
    }
    return true;
}

}  // namespace setup
