// setup_uninstall_run: the uninstaller's removal without its question, for the
// set-up benchmark (no statistics record, no feedback page).
#include "UninstallWork.h"

#include <cstdio>

int main() {
    setup::UninstallWork::Hooks hooks;
    hooks.postRecord = [](const std::string&) { return std::string(); };
    hooks.openPage = [](const std::wstring&) { return true; };
    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, std::string());
    std::printf("%s %s\n", result.softwareFolder.c_str(), result.everythingGone ? "removed" : "left");
    return result.everythingGone ? 0 : 1;
}
