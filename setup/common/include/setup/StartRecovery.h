#pragma once
// What a program of the installation (the client TVR, the updater) does first
// when it starts: finish or undo a swap of its installation that a killed
// set-up program left behind, before it loads anything more from its program
// folder.
//
// The swap never leaves the program folder mixed (see StagedSwap), but the
// process may have started from a new program folder that the recovery then
// exchanges back for the old one: its mapped libraries are then of the other
// version, and it must start again from its path to load one version only.
//
// Thread contract: call from main, before any other thread runs.
#include <string>

namespace setup {

enum class StartVerdict {
    Go,          // nothing to do, or nothing that concerns this process
    StartAgain,  // the program folder changed under the process: exec programPath again
    Busy,        // a set-up program is changing the installation right now: do not start
};

// programPath: the absolute path the process runs from (".../bin/TVR"); its
// installation is the folder above the program folder, also when the process
// runs from a swap's private folder (StagedSwap::ProgramInInstallation). Only an installation of
// ours is looked at (IsDeletableInstallation: the install marker, and neither
// the home nor a system folder). note receives a line for the log; in a process
// that StartAgain started, it begins with the line of the rollback that did.
StartVerdict RecoverAtStart(const std::string& programPath, std::string* note);

// Replaces the process by programPath (as its installation names it) with the same arguments, marked so that
// the new process does not start again once more and carrying note (the
// rollback's line) over to it. Returns only when the exec failed (note then
// ends with why).
void StartAgain(const std::string& programPath, char** argv, std::string* note);

}  // namespace setup
