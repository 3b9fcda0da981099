#include "setup/StartRecovery.h"

#include "setup/InstalledFiles.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace setup {

namespace {

// Set for the process started again, to the note of the rollback that made
// it start again (which the new process reports: the old one never got to its
// log). A second rollback in a row would mean the recovery itself keeps
// failing, and the program then runs as it is.
constexpr const char* kStartedAgain = "TVR_SWAP_RECOVERED";
// Another program's start holds the lock for a moment only; a set-up program
// at work holds it for longer than this.
constexpr int kLockWaitMs = 1000;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

StartVerdict RecoverAtStart(const std::string& programPath, std::string* note) {
    const char* earlier = std::getenv(kStartedAgain);
    const bool again = earlier != nullptr;
    const std::string earlierNote = again ? earlier : "";
    unsetenv(kStartedAgain);
    if (note && !earlierNote.empty())
        *note = earlierNote + "; the program started again";
    // A later note of this start comes after the earlier one.
    const auto say = [&](const std::string& text) {
        if (note)
            *note = earlierNote.empty() ? text : *note + "; " + text;
    };
    // Started from bin/ just before a swap moved the program folder aside, the
    // process runs from the swap's private folder: its installation is still
    // the one above, which that swap holds right now.
    const std::string installation = FolderOf(FolderOf(StagedSwap::ProgramInInstallation(programPath)));
    // The same test of an installation as the updater's and the uninstaller's:
    // a marker in the home or in a system folder does not make one, and nothing
    // is recovered (or removed) there.
    if (!IsDeletableInstallation(installation))
        return StartVerdict::Go;
    std::unique_ptr<SwapLock> lock;
    std::string why;
    switch (SwapLock::Acquire(installation, kLockWaitMs, lock, &why)) {
    case SwapLock::Result::Acquired:
        break;
    case SwapLock::Result::Busy:
        say(why);
        return StartVerdict::Busy;
    case SwapLock::Result::Failed:
        // A folder we may not write to has had no swap either.
        return StartVerdict::Go;
    }
    switch (StagedSwap::Recover(*lock, &why)) {
    case StagedSwap::Recovery::Clean:
        return StartVerdict::Go;
    case StagedSwap::Recovery::Finished:
        say("an update of " + installation + " that a killed program had committed was finished");
        return StartVerdict::Go;
    case StagedSwap::Recovery::RolledBack:
        say("an update of " + installation + " that a killed program had left halfway was undone");
        return again ? StartVerdict::Go : StartVerdict::StartAgain;
    case StagedSwap::Recovery::Failed:
        say("an interrupted update of " + installation + " could not be undone: " + why);
        return StartVerdict::Go;
    }
    return StartVerdict::Go;
}

void StartAgain(const std::string& programPath, char** argv, std::string* note) {
    // Never empty: its presence alone marks the process started again.
    setenv(kStartedAgain, note && !note->empty() ? note->c_str() : "started again", 1);
    // From the program folder in place: a private folder the process ran from
    // went with the recovery.
    const std::string program = StagedSwap::ProgramInInstallation(programPath);
    execv(program.c_str(), argv);
    const int error = errno;
    unsetenv(kStartedAgain);
    if (note)
        *note = (note->empty() ? std::string() : *note + "; ") + "cannot start " + program + " again: " +
                std::strerror(error);
}

}  // namespace setup
