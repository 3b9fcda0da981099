#pragma once
// Starting a game or a set-up program and watching it to its end. The program
// runs in a process group of its own (so that what it starts can be followed
// after it exits) with its own folder as working folder; it is started with an
// argument vector, never through a shell, and it outlives the client.
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class GameProcess {
public:
    // Starts program (an absolute path) with args as argv[1..] in workDir, as
    // the leader of a new process group. The child gets default signal
    // dispositions, an empty signal mask and no descriptor above stderr.
    // Returns the pid, or -1 (errorText says why: a missing program, a bad
    // folder). The caller watches and reaps the child (ProcessGroupWatch).
    static pid_t Launch(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir, std::string* errorText = nullptr);

    // A user's parameter text as arguments: split at blanks (space, tab); a
    // pair of double quotes groups blanks into one argument and is dropped.
    // An unclosed quote runs to the end of the text.
    static std::vector<std::string> SplitArguments(const std::string& text);
};

// Waits for a started program and then for the rest of its process group: the
// program's exit is seen on a pidfd (and the child reaped), then the group is
// checked once a second until it has no member left.
//
// Threads: Wait runs on the watching thread; Stop may be called from any thread
// and makes Wait return false soon.
class ProcessGroupWatch {
public:
    explicit ProcessGroupWatch(pid_t pid);
    ~ProcessGroupWatch();
    ProcessGroupWatch(const ProcessGroupWatch&) = delete;
    ProcessGroupWatch& operator=(const ProcessGroupWatch&) = delete;

    // true when the program and its group have ended; false when stopped first
    // (the program goes on running) or when the program cannot be watched.
    bool Wait();
    void Stop();
    // The program's exit status (as waitpid gives it) once Wait saw it end; -1 before.
    int ExitStatus() const { return m_status; }

private:
    // true when the wake descriptor fired within timeoutMs (or at once with -1: forever).
    bool WaitReadable(int fd, int timeoutMs);

    pid_t m_pid;
    int m_pidfd = -1;  // owned
    int m_wake = -1;   // eventfd that Stop signals; owned
    int m_status = -1;
};

}  // namespace Platform
