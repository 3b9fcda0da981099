#pragma once
// What a program of ours undoes at its start of the signal state it inherited:
// an ignored disposition and the signal mask survive the exec that started it,
// and whoever started the program (a launcher, a shell script, a browser that
// ignores SIGCHLD or blocks signals in its threads) chose them for itself, not
// for us.
namespace Platform {

class InheritedSignals {
public:
    // Puts SIGCHLD back to its default and unblocks every signal. Ignored,
    // SIGCHLD lets the kernel reap every child at once, so no end of a child
    // (an opener, an unpacker, the client a set-up program starts) could be
    // read; a blocked SIGTERM or SIGHUP would never end or close the program.
    // Other dispositions are left as the starter chose them (SIGHUP ignored by
    // nohup stays so); the programs this one starts get every signal at its
    // default anyway (ProcessSpawner). Call first in main, before any thread
    // or child is started: a thread keeps the mask it was made with.
    static void ResetAtStart();
};

}  // namespace Platform
