#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// How a child starts beyond its program and arguments.
struct SpawnOptions {
    std::string workDir;      // empty: the caller's working folder
    bool ownGroup = false;    // the child leads a process group of its own
    bool ownSession = false;  // the child leads a session of its own (and its group), without a terminal
    int outputFd = -1;        // >= 0: the child's standard output and error, with standard input from /dev/null
};

// Starts `program` (an absolute path) with argv[0] = program followed by `args`,
// this process's environment, an empty signal mask, every signal at its
// default action, and no open descriptor above stderr. Returns the child's
// id, or -1 with the reason in *errorText.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
                   std::string* errorText);

}  // namespace Platform
