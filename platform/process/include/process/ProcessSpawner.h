#pragma once
// Starting programs: posix_spawn with an argument vector, never a shell, so no
// argument can change what is run.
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

    // Starts program as Spawn with detach does, its standard input from
    // /dev/null and its standard output and error read by a background thread:
    // onLine gets each line (without its end), then onEnd the exit code (-1
    // when a signal ended it). Both are called on that thread, which ends with
    // the child; they must not block for long. Returns the child's pid or -1.
    static pid_t SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                              std::function<void(const std::string& line)> onLine, std::function<void(int code)> onEnd,
                              std::string* errorText = nullptr);
};

}  // namespace Platform
