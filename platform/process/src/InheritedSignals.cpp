#include "process/InheritedSignals.h"

#include <csignal>

namespace Platform {

void InheritedSignals::ResetAtStart() {
    // Also clears SA_NOCLDWAIT, which has the same effect as ignoring it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
    // A signal that waits blocked (a SIGTERM sent before the start) is
    // delivered now, as it would have been to a program started unblocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace Platform
