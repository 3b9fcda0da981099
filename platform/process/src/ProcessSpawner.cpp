#include "process/ProcessSpawner.h"

#include "Spawn.h"

#include "util/Thread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace Platform {

pid_t ProcessSpawner::Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                            std::string* errorText) {
    const pid_t pid = SpawnProgram(program, args, SpawnOptions{}, errorText);
    if (pid < 0)
        return -1;
    if (detach) {
        Util::startThread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

namespace {

// Passes whole lines of a watched child's output on, up to the cap; what is
// past it is dropped, and noted once.
class OutputLines {
public:
    explicit OutputLines(std::function<void(const std::string& line)> onLine) : m_onLine(std::move(onLine)) {}

    void Add(const char* data, size_t size) {
        if (m_cut)
            return;
        m_pending.append(data, size);
        for (size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            Pass(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
            if (m_cut)
                return;
        }
        if (m_kept + m_pending.size() > ProcessSpawner::kMaxWatchedOutput)
            Cut();
    }
    // The child is gone: a last line without its end is passed on too.
    void Finish() {
        if (!m_cut && !m_pending.empty())
            Pass(m_pending);
        m_pending.clear();
    }

private:
    void Pass(const std::string& line) {
        if (m_kept + line.size() + 1 > ProcessSpawner::kMaxWatchedOutput) {
            Cut();
            return;
        }
        m_kept += line.size() + 1;
        if (m_onLine)
            m_onLine(line);
    }
    void Cut() {
        m_cut = true;
        m_pending.clear();
        m_pending.shrink_to_fit();
        if (m_onLine)
            m_onLine("(output cut: only its first " + std::to_string(ProcessSpawner::kMaxWatchedOutput) +
                     " bytes are kept)");
    }

    std::function<void(const std::string& line)> m_onLine;
    std::string m_pending;
    size_t m_kept = 0;
    bool m_cut = false;
};

// Reads what the pipe holds now, without waiting; false once every writer
// closed it.
bool ReadAvailable(int in, OutputLines& lines) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0)
            return false;
        lines.Add(buffer, static_cast<size_t>(got));
    }
}

// Watches one child until it exits, then reaps it. Runs on the child's own
// watcher thread.
int WatchUntilExit(pid_t pid, int in, OutputLines& lines) {
    // A descriptor that becomes readable when the child exits; without it
    // (an old kernel) the child is asked after every short wait.
    const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    bool pipeOpen = true;
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        pollfd fds[2] = {{pipeOpen ? in : -1, POLLIN, 0}, {exitFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, exitFd >= 0 ? -1 : 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (pipeOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            pipeOpen = ReadAvailable(in, lines);
        if (exitFd < 0 || (fds[1].revents & POLLIN)) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            reaped = done == pid || (done < 0 && errno != EINTR);
        }
    }
    if (exitFd >= 0)
        ::close(exitFd);
    // What the child wrote before it ended is in the pipe already; whatever it
    // left running may hold the pipe for hours and is not waited for.
    if (pipeOpen)
        ReadAvailable(in, lines);
    lines.Finish();
    if (!reaped) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

pid_t ProcessSpawner::SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                                   std::function<void(const std::string& line)> onLine,
                                   std::function<void(int code)> onEnd, std::string* errorText) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (errorText)
            *errorText = std::strerror(errno);
        return -1;
    }
    SpawnOptions options;
    options.outputFd = fds[1];
    const pid_t pid = SpawnProgram(program, args, options, errorText);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    Util::startThread([pid, in = fds[0], onLine = std::move(onLine), onEnd = std::move(onEnd)] {
        OutputLines lines(onLine);
        const int code = WatchUntilExit(pid, in, lines);
        // Closed once the child is reaped: a program it left running that
        // writes to its inherited output later gets EPIPE, not a reader.
        ::close(in);
        if (onEnd)
            onEnd(code);
    }).detach();
    return pid;
}

}  // namespace Platform
