#include "process/InheritedSignals.h"

#include <csignal>

namespace Platform {

void InheritedSignals::ResetAtStart() {
    // Also clears SA_NOCLDWAIT, which has the same effect as ignoring it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace Platform
