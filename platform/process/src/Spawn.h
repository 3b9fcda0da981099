#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// How a child starts beyond its program and arguments.
struct SpawnOptions {
    std::string workDir;    // empty: the caller's working folder
    bool ownGroup = false;  // the child leads a process group of its own
    int outputFd = -1;      // >= 0: the child's standard output and error, with standard input from /dev/null
    // The child, and whatever it starts, ignores SIGPIPE: for a watched child
    // (xdg-open), whose output pipe this process reads only while it runs. A
    // browser that xdg-open started inherits that pipe; once this process has
    // exited, its writes there fail with EPIPE instead of killing it.
    //
    // posix_spawn can reset a signal to its default but cannot make it
    // ignored, and the client leaves SIGPIPE at its default, so the child is
    // started through coreutils' `/usr/bin/env --ignore-signal=PIPE --
    // program args...` (coreutils 9.1 or later, as Debian 12 has), which sets
    // the disposition and executes the program in the same process: the pid
    // returned is the program's. Switching this process's own SIGPIPE to
    // ignored around the spawn was not chosen: it would change, for a moment,
    // what a write to a closed socket does on every other thread.
    //
    // env takes an argument with '=' before the program for a variable, so a
    // program path with '=' is refused; and the program is checked for being
    // executable before, so that a missing one fails here as without env,
    // rather than as env's exit code 127 afterwards. Games and detached
    // children leave this off and start with every signal at its default.
    bool ignoreBrokenPipe = false;
};

// Starts `program` (an absolute path) with argv[0] = program followed by `args`,
// this process's environment, an empty signal mask, every signal at its
// default action (SIGPIPE ignored with ignoreBrokenPipe), and no open
// descriptor above stderr. Returns the child's id, or -1 with the reason in
// *errorText.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
                   std::string* errorText);

}  // namespace Platform
