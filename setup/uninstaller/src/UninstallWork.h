#pragma once
// The uninstaller's removal, after the user confirmed it: the statistics record
// "Unistall", the feedback page, the autostart entry, the saved login
// ("UserConfig.xml" in the configuration folder), the uninstall key, the
// desktop entries, this installation's running programs and the installed-file
// table, then the uninstaller itself and the folders the removal emptied.
//
// Files are deleted only under the software folder that InstallPath names when
// it ends in "/bin/TVR" and that folder is an installation of ours (install
// marker; never "/", the home folder or a link). Every step ignores its own
// errors; the result tells what stayed.
//
// Thread contract: runs on the caller's thread (the closer may wait 2 s per
// process); no shared state.
#include <functional>
#include <string>

namespace setup {

struct UninstallResult {
    std::string softwareFolder;  // empty when none could be taken from the registry
    bool filesDeleted = false;   // the table was deleted under softwareFolder
    bool everythingGone = false; // no file of the table is left there
};

class UninstallWork {
public:
    struct Hooks {
        // Sends the statistics record; default PostSetupLog.
        std::function<std::string(const std::string& body)> postRecord;
        // Opens the feedback page; default Platform::PageOpener::OpenUrl.
        std::function<bool(const std::wstring& url)> openPage;
        int pauseMs = 100;       // after each entry of the table
        int closeWaitMs = 2000;  // per running program
    };

    // ownProgram: the uninstaller's own path; deleted when it lies in the
    // software folder.
    static UninstallResult Run(const Hooks& hooks, const std::string& ownProgram);

    // The feedback page: the FeedbackHost setting followed by "/feedback/"
    // (https:// when the setting names no scheme); empty without the setting.
    static std::wstring FeedbackUrl();
};

}  // namespace setup
