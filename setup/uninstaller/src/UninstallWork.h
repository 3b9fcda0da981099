#pragma once
// The uninstaller's removal, after the user confirmed it: the statistics record
// "Unistall" (sent in the background), the feedback page, this installation's
// desktop entries, autostart entry and uninstall key, its running programs and
// the installed-file table, then the uninstaller itself and the folders the
// removal emptied.
//
// The installation removed is the one the uninstaller belongs to: the folder
// its own program lies in, when that folder is an installation of ours
// (install marker; never "/", the home folder or a link). Run from anywhere
// else it refuses and removes nothing at all. The registry's InstallPath only
// says whether the machine's registration (uninstall key, autostart, program
// icon, saved login) is this installation's: when it names another
// installation, that one keeps its registration. Every step ignores its own
// errors; the result tells what stayed.
//
// An update may be under way in the installation: the updater is ended before
// anything is removed (then the client, which it might start again), then the
// installation's SwapLock is taken and held through the removal; while another
// set-up program holds it, nothing at all is removed and the result names that
// program. Under the lock an interrupted swap is put back in order
// (StagedSwap::Recover), and the swap's journal and private folders go with the
// installed files; the lock's own file goes when it is let go. Success is only
// what the folder shows afterwards: anything left in it but the marker is named
// in the result.
//
// The uninstaller itself goes last, after the marker: a removal killed at any
// point leaves the uninstaller to finish it, in an installation or alone in a
// folder without the marker (which a later run then removes with the folder).
// Files an update added beyond the table (setup/AddedFiles.h) go with the table.
//
// Thread contract: runs on the caller's thread (the closer may wait 2 s per
// process); the statistics record is sent on a thread of its own, whose end
// the result's record future reports.
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace setup {

struct UninstallResult {
    std::string softwareFolder;  // the installation removed; empty when refused
    bool refused = false;        // the uninstaller does not lie in an installation of ours
    // Another set-up program holds the installation's lock (its program and
    // process when seen, else why the lock was not had): nothing was removed.
    std::string lockedBy;
    bool filesDeleted = false;   // the table was deleted under softwareFolder
    bool everythingGone = false; // softwareFolder is gone, or holds nothing but what leftBehind names
                                 // and leftBehind is empty
    // What stayed in softwareFolder, relative to it (files, links and empty
    // folders; the install marker not counted), at most kLeftBehindCap of them.
    std::vector<std::string> leftBehind;
    size_t leftBehindCount = 0;  // how many stayed in all
    // What the removal leaves on purpose, for the closing message.
    std::string gameFolder;      // the games (GameInstallPath), when recorded
    std::string userData;        // per-user data: game lists, settings and logs
    std::string browserData;     // the browser profiles
    std::future<void> record;    // ready when the statistics record was sent (or failed)
};

class UninstallWork {
public:
    struct Hooks {
        // Sends the statistics record; default PostSetupLog. Runs on its own thread.
        std::function<std::string(const std::string& body)> postRecord;
        // Opens the feedback page; default Platform::PageOpener::OpenUrl.
        std::function<bool(const std::wstring& url)> openPage;
        int pauseMs = 100;       // after each entry of the table
        int closeWaitMs = 2000;  // per running program
        int lockWaitMs = 5000;   // for another set-up program to let go of the installation
        // Tests only: called after each of the last steps ("table", "bin",
        // "marker", "self"), so a test can end the process there.
        std::function<void(const char* step)> stepDone;
    };

    static constexpr size_t kLeftBehindCap = 50;

    // ownProgram: the uninstaller's own path; its folder is the installation
    // removed, and the program itself is deleted with it.
    static UninstallResult Run(const Hooks& hooks, const std::string& ownProgram);

    // The feedback page: the FeedbackHost setting followed by "/feedback/"
    // (https:// when the setting names no scheme); empty without the setting.
    static std::wstring FeedbackUrl();
};

}  // namespace setup
