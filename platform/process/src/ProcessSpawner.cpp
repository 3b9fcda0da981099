#include "process/ProcessSpawner.h"

#include "ChildReaper.h"
#include "Spawn.h"
#include "WatchedChildren.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

pid_t ProcessSpawner::Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                            std::string* errorText) {
    const pid_t pid = SpawnProgram(program, args, SpawnOptions{}, errorText);
    if (pid >= 0 && detach)
        ChildReaper::Instance().Adopt(pid);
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
    options.ignoreBrokenPipe = true;
    const pid_t pid = SpawnProgram(program, args, options, errorText);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    WatchedChildren::OfThisModule().Watch(pid, fds[0], std::move(onLine), std::move(onEnd));
    return pid;
}

}  // namespace Platform
