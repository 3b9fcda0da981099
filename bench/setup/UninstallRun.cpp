// setup_uninstall_run: the uninstaller's removal without its question, for the
// set-up benchmark (no statistics record, no feedback page).
//   setup_uninstall_run <the installation's Uninstall program>
// The uninstaller removes the installation its own program lies in, so this
// stand-in is given the installed one's path.
#include "UninstallWork.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: setup_uninstall_run <installation>/Uninstall\n");
        return 2;
    }
    setup::UninstallWork::Hooks hooks;
    hooks.postRecord = [](const std::string&) { return std::string(); };
    hooks.openPage = [](const std::wstring&) { return true; };
    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, argv[1]);
    std::printf("%s %s\n", result.softwareFolder.c_str(), result.everythingGone ? "removed" : "left");
    return result.everythingGone ? 0 : 1;
}
