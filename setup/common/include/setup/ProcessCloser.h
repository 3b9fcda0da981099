#pragma once
// Closing running copies of the client before the set-up programs replace or
// remove its files.
//
// Only this user's processes whose executable is the installation's own program
// are touched: /proc/<pid>/exe names that file, also after the file was replaced
// or deleted (" (deleted)"), and also after a swap moved the program folder it
// ran from into one of the installation's private folders
// ("<installation>/.tvr-next-…/bin/…"), so an updater that swapped its own
// program folder is still found by the installation it works on; a client of
// another installation or another user is never seen. A close is a SIGTERM (the client ends in order), then,
// after at most the wait, SIGKILL; the wait runs on a pidfd, so a pid that was
// reused meanwhile is never signalled.
//
// Thread contract: no shared state; any thread (the installer runs it on a
// worker it waits for).
#include <string>
#include <sys/types.h>
#include <vector>

namespace setup {

class ProcessCloser {
public:
    static constexpr int kWaitMs = 2000;

    // This user's processes (not the caller) running the program at programPath.
    static std::vector<pid_t> FindByProgram(const std::string& programPath);
    // The program pid runs, named by its place in its installation: without
    // " (deleted)", and "<installation>/bin/<name>" for a program whose folder a
    // swap moved into the installation's private folders. Empty when it cannot
    // be seen.
    static std::string ProgramOf(pid_t pid);
    // Asks pid to end, and kills it when it has not ended after waitMs. True when
    // it is gone (or was already); false when it may not be signalled or outlives
    // the kill. With expectedProgram, a pid that no longer runs that program
    // (ended and reused) is left alone and counts as gone.
    static bool CloseProcess(pid_t pid, int waitMs = kWaitMs, const std::string& expectedProgram = std::string());
    // Closes every process running programPath: a few rounds of find-and-close,
    // never more. False when one could not be closed or some keep appearing.
    static bool CloseAllByProgram(const std::string& programPath, int waitMs = kWaitMs);
    // Waits, signalling nothing, until every process of pids has ended, at most
    // waitMs in all. True when they all ended (a pid already gone counts).
    static bool WaitForEnd(const std::vector<pid_t>& pids, int waitMs);
};

}  // namespace setup
