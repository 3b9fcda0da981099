#include "process/GameProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

pid_t GameProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workDir, std::string* errorText)
{
    if (program.empty() || program[0] != '/') {
        if (errorText)
            *errorText = "not an absolute program path";
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0: the child leads a group of its own, which its own children join.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (errorText)
            *errorText = std::strerror(rc);
        return -1;
    }
    return pid;
}

std::vector<std::string> GameProcess::SplitArguments(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false, have = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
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
