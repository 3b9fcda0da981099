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
    // child's pid, or -1 (errorText says why). With detach, a background waiter
    // reaps the child when it ends, so the caller never waits for it.
    static pid_t Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                       std::string* errorText = nullptr);

    // At most this much of a watched child's output is passed on.
    static constexpr size_t kMaxWatchedOutput = 64 * 1024;

    // Starts program as Spawn with detach does, its standard input from
    // /dev/null and its standard output and error read by a background thread:
    // onLine gets each line (without its end), up to kMaxWatchedOutput bytes
    // in all, then once a line saying the rest was cut; then onEnd the exit
    // code (-1 when a signal ended it). The thread reaps the child as soon as
    // it exits and ends then, after what the pipe already holds: output of a
    // program the child left running (a browser that xdg-open started) is not
    // waited for, and that program's later writes to it fail with EPIPE. Both
    // callbacks run on that thread; they must not block for long. Returns the
    // child's pid or -1.
    static pid_t SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                              std::function<void(const std::string& line)> onLine, std::function<void(int code)> onEnd,
                              std::string* errorText = nullptr);
};

}  // namespace Platform
