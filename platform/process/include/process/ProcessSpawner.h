#pragma once
// Starting programs: posix_spawn with an argument vector, never a shell, so no
// argument can change what is run.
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
};

}  // namespace Platform
