#include "process/ProcessSpawner.h"

#include "Spawn.h"

#include "util/Thread.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>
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
        // Read until every writer (the child and whatever it left running) closed the pipe.
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                if (onLine)
                    onLine(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        ::close(in);
        if (!pending.empty() && onLine)
            onLine(pending);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (onEnd)
            onEnd(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return pid;
}

}  // namespace Platform
