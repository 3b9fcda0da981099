/*
 * Spawn starts a program with default options and, when detach is set, gives the pid to
 * ChildReaper to be reaped. SpawnWatched starts it in a session of its own, with its output sent
 * to outputFd or to /dev/null. It then registers onEnd with this module's WatchedChildren, so the
 * callback learns how the child ended.
 */
#include "process/ProcessSpawner.h"

#include "ChildReaper.h"
#include "Spawn.h"
#include "WatchedChildren.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

// The end codes handed to onEnd come from ChildSink::OnExit, so both sets of constants must agree.
static_assert(ProcessSpawner::kEndedBySignal == ChildSink::kEndedBySignal);
static_assert(ProcessSpawner::kEndUnknown == ChildSink::kEndUnknown);

pid_t ProcessSpawner::Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                            std::string* errorText) {
    const pid_t pid = SpawnProgram(program, args, SpawnOptions{}, errorText);
    if (pid >= 0 && detach)
        ChildReaper::Instance().Adopt(pid);
    return pid;
}

pid_t ProcessSpawner::SpawnWatched(const std::string& program, const std::vector<std::string>& args, int outputFd,
                                   std::function<void(int code)> onEnd, std::string* errorText) {
    int nothing = -1;
    if (outputFd < 0) {
        // /dev/null stands in for a missing output descriptor; it is closed after the spawn,
        // whether or not the spawn succeeded.
        nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nothing < 0) {
            if (errorText)
                *errorText = std::strerror(errno);
            return -1;
        }
        outputFd = nothing;
    }
    SpawnOptions options;
    options.outputFd = outputFd;
    // In SpawnProgram, ownSession takes precedence over ownGroup, so the child leads a new session
    // and its group.
    options.ownSession = true;
    const pid_t pid = SpawnProgram(program, args, options, errorText);
    if (nothing >= 0)
        ::close(nothing);
    if (pid < 0)
        return -1;
    // Only a child that was really started is watched; on failure the caller gets -1 and
    // errorText.
    WatchedChildren::OfThisModule().Watch(pid, std::move(onEnd));
    return pid;
}

}  // namespace Platform
