#pragma once
// What a program of ours undoes at its start of the signal dispositions it
// inherited: an ignored disposition survives the exec that started it, and
// whoever started the program (a launcher, a shell script, a browser that
// ignores SIGCHLD) chose it for itself, not for us.
namespace Platform {

class InheritedSignals {
public:
    // Puts SIGCHLD back to its default. Ignored, it lets the kernel reap every
    // child at once, so no end of a child (an opener, an unpacker, the client
    // a set-up program starts) could be read. Other dispositions are left as
    // the starter chose them (SIGHUP ignored by nohup stays so); the programs
    // this one starts get every signal at its default anyway (ProcessSpawner).
    // Call first in main, before any thread or child is started.
    static void ResetAtStart();
};

}  // namespace Platform
