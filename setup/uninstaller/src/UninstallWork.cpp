#include "UninstallWork.h"

#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "desktop/PageOpener.h"
#include "registry/RegistryStore.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/ProgramIcon.h"
#include "setup/SetupLog.h"
#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

constexpr const char* kLog = "Uninstall";

std::string Utf8(const std::wstring& text) { return Util::StringEncoding::toUtf8(text); }

void DeleteEntries() {
    const std::string client = Utf8(Platform::DesktopEntryFile::FileName(kClientEntryTitle));
    const std::string uninstall = Utf8(Platform::DesktopEntryFile::FileName(kUninstallEntryTitle));
    DeleteShortcut(SpecialFolder::Desktop, client);
    DeleteShortcut(SpecialFolder::Applications, client);
    DeleteShortcut(SpecialFolder::Applications, uninstall);
    DeleteProgramIcons();
}

bool TableGone(const std::string& folder) {
    for (const InstalledFile* f = kInstalledFiles; f->path[0]; ++f) {
        struct stat st {};
        if (lstat((folder + "/" + f->path).c_str(), &st) == 0)
            return false;
    }
    return true;
}

}  // namespace

std::wstring UninstallWork::FeedbackUrl() {
    const std::string host = Util::Settings::GetHost("FeedbackHost");
    if (host.empty())
        return std::wstring();
    return Util::StringEncoding::fromUtf8(host + "/feedback/");
}

UninstallResult UninstallWork::Run(const Hooks& hooks, const std::string& ownProgram) {
    UninstallResult result;
    const std::string body = SetupLogBody(kUninstallPackageName);
    hooks.postRecord ? hooks.postRecord(body) : PostSetupLog(body);

    const std::wstring feedback = FeedbackUrl();
    if (!feedback.empty())
        hooks.openPage ? hooks.openPage(feedback) : Platform::PageOpener::OpenUrl(feedback);

    Platform::Autostart::Disable();
    // The saved login (password and token) goes with the client; every other
    // setting and the games stay.
    unlink(Utf8(Util::FilePathUtil::GetAppDataConfigPath() + L"UserConfig.xml").c_str());
    Platform::RegistryStore registry;
    std::wstring installPath;
    if (registry.ReadString(Platform::RegistryRoot::LocalMachine, kUninstallKey, kInstallPathValue, &installPath))
        registry.DeleteKey(Platform::RegistryRoot::LocalMachine, kUninstallKey);
    DeleteEntries();

    result.softwareFolder = SoftwareFolderFromInstallPath(Utf8(installPath));
    if (!IsDeletableInstallation(result.softwareFolder)) {
        TVR_LOG_WARN(kLog) << "UninstallWork | no installation of ours at \"" << result.softwareFolder
                           << "\"; no file is deleted.";
        return result;
    }
    const std::string bin = result.softwareFolder + "/bin/";
    for (const char* program : {"TVR", "TvrUpdate"})
        if (!ProcessCloser::CloseAllByProgram(bin + program, hooks.closeWaitMs))
            TVR_LOG_WARN(kLog) << "UninstallWork | " << program << " could not be closed.";

    DeleteInstalledFiles(result.softwareFolder, hooks.pauseMs);
    result.filesDeleted = true;
    result.everythingGone = TableGone(result.softwareFolder);

    const std::string self = result.softwareFolder + "/" + kUninstallerName;
    if (ownProgram == self)
        unlink(self.c_str());
    if (result.everythingGone)
        unlink((result.softwareFolder + "/" + kInstallMarkerName).c_str());
    // Folders the removal emptied; anything the user keeps there keeps them.
    rmdir(bin.c_str());
    rmdir(result.softwareFolder.c_str());
    return result;
}

}  // namespace setup
