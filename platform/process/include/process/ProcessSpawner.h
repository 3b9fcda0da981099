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
    // child's pid, or -1 (errorText says why). With detach, the process's
    // reaper reaps the child when it ends, so the caller never waits for it;
    // the child runs on after this process ends.
    static pid_t Spawn(const std::string& program, const std::vector<std::string>& args, bool detach,
                       std::string* errorText = nullptr);

    // How a watched child ended, beside its exit code (0 to 255).
    static constexpr int kEndedBySignal = -1;
    // Its end could not be read: something else reaped it first (a waitpid
    // elsewhere in this process, or the kernel while SIGCHLD is ignored).
    static constexpr int kEndUnknown = -2;

    // Starts program as Spawn with detach does, as the leader of a session of
    // its own (a hang-up of the caller's terminal does not reach it or what it
    // starts), with its standard input from /dev/null and its standard output
    // and error outputFd (copied; -1: /dev/null). What the child starts
    // inherits that descriptor and may write to it long after the child and
    // this process ended: a file opened for appending fits, a pipe does not.
    // The child is reaped as soon as it exits and onEnd is told its exit code,
    // kEndedBySignal or kEndUnknown, on the reaper's thread: a program the
    // child left running (a browser that xdg-open started) is not waited for.
    // onEnd must not block for long, nor load or look up a library: it does
    // not run once the static objects of the module that called this are
    // destroyed (a plug-in's unload, a program's exit), and that destruction
    // waits for a call in progress. Returns the child's pid, or -1.
    static pid_t SpawnWatched(const std::string& program, const std::vector<std::string>& args, int outputFd,
                              std::function<void(int code)> onEnd, std::string* errorText = nullptr);
};

}  // namespace Platform
