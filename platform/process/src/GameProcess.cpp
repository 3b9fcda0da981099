/*
 * Starts a program as the leader of its own process group and follows it until that group is
 * empty. Launch hands the folder and the own-group choice to SpawnProgram, and SplitArguments
 * builds its args from parameter text. Wait blocks on the pidfd opened at construction, reaps the
 * program, then checks the group each second. Every wait inside Wait also watches the eventfd that
 * Stop writes to.
 */
#include "process/GameProcess.h"

#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

pid_t GameProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workDir, std::string* errorText)
{
    SpawnOptions options;
    options.workDir = workDir;
    options.ownGroup = true;
    return SpawnProgram(program, args, options, errorText);
}

std::vector<std::string> GameProcess::SplitArguments(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false, have = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            // Marks a quoted span as an argument even when it is empty, so `a "b c" ""` yields a,
            // b c and an empty argument; quotes inside a word join it, so ab"c d" gives abc d.
            have = true;  // "" is an empty argument
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (have)
                out.push_back(current);
            current.clear();
            have = false;
        } else {
            current += c;
            have = true;
        }
    }
    if (have)
        out.push_back(current);
    return out;
}

ProcessGroupWatch::ProcessGroupWatch(pid_t pid) : m_pid(pid)
{
    // A pid of 0 or less leaves m_pidfd at -1, so Wait returns false at once.
    if (pid > 0)
        m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ProcessGroupWatch::~ProcessGroupWatch()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    if (m_wake >= 0)
        ::close(m_wake);
}

void ProcessGroupWatch::Stop()
{
    if (m_wake >= 0) {
        // Wait never reads the counter back, so once Stop has run, every later Wait also returns
        // false at once.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

bool ProcessGroupWatch::WaitReadable(int fd, int timeoutMs)
{
    pollfd fds[2] = {{m_wake, POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
        const int rc = ::poll(fds, count, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // A ready fd alone, a time-out or a poll error all give false; only the wake gives true.
        return rc > 0 && (fds[0].revents & POLLIN);
    }
}

bool ProcessGroupWatch::Wait()
{
    if (m_pidfd < 0 || m_wake < 0)
        return false;
    // The program itself: its pidfd becomes readable when it exits.
    for (;;) {
        if (WaitReadable(m_pidfd, -1))
            return false;
        int status = 0;
        const pid_t rc = ::waitpid(m_pid, &status, WNOHANG);
        if (rc == m_pid) {
            m_status = status;
            break;
        }
        if (rc < 0 && errno != EINTR)
            break;  // reaped elsewhere: it has ended all the same
    }
    // Its group: whatever the program started goes on in it (a launcher).
    while (::kill(-m_pid, 0) == 0 || errno == EPERM) {
        if (WaitReadable(-1, 1000))
            return false;
    }
    return true;
}

}  // namespace Platform
