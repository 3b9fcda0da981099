#pragma once
// Starting programs: posix_spawn with an argument vector, never a shell, so no
// argument can change what is run.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class ProcessSpawner {
public:
    // Starts program (an absolute path) with args as argv[1..]; argv[0] is the
    // program's path. The child gets default signal dispositions and an empty
    // signal mask, and inherits no descriptor but stdin, stdout and stderr. Returns the
    // child's pid, or -1 (errorText says why). With detach, the process's
    // reaper reaps the child when it ends, so the caller never waits for it;
    // the child runs on after this process ends.
    static pid_t Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                       std::string* errorText = nullptr);

    // At most this much of a watched child's output is passed on.
    static constexpr size_t kMaxWatchedOutput = 64 * 1024;

    // Starts program as Spawn with detach does, its standard input from
    // /dev/null and its standard output and error a pipe that the process's
    // reaper reads: onLine gets each line (without its end), up to
    // kMaxWatchedOutput bytes in all, then once a line saying the rest was
    // cut; then onEnd the exit code (-1 when a signal ended it). The child is
    // reaped as soon as it exits, and onEnd runs then, after what the pipe
    // held at that moment: a program the child left running (a browser that
    // xdg-open started) is not waited for. Its later output is read and
    // dropped for as long as this process runs; the child starts with SIGPIPE
    // ignored, which what it starts inherits, so that once this process has
    // exited such a program's writes there fail (EPIPE) without ending it.
    // Both callbacks run on the reaper's thread and must not block for long,
    // nor load or look up a library: neither runs once the static objects of
    // the module that called this are destroyed (a plug-in's unload, a
    // program's exit), and that destruction waits for a call in progress.
    // Returns the child's pid, or -1 (also for a program path with '=', which
    // the start that ignores SIGPIPE cannot take: src/Spawn.h).
    static pid_t SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                              std::function<void(const std::string& line)> onLine, std::function<void(int code)> onEnd,
                              std::string* errorText = nullptr);
};

}  // namespace Platform
