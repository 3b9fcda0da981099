/*
 * Runs the whole installation without a window. It picks the folders (an earlier installation's
 * when the install work would accept it, else the defaults), checks free space on both, and logs
 * the start. It then unpacks the payload and archiver from the installer file, closes running
 * clients of the target folder and hands the request to InstallWork::Run. The unpacked parts are
 * removed whether Run succeeds or fails. Every failure returns 1 through Fail with a text for the
 * caller's log.
 */
#include "SilentInstall.h"

#include "EarlierInstallation.h"
#include "InstallRules.h"
#include "InstallWork.h"
#include "Payload.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/SetupLog.h"
#include "setup/SetupNames.h"
#include "util/StringEncoding.h"

#include <cstdlib>
#include <filesystem>

namespace installer {

namespace {

// An unset HOME gives an empty string, which SilentInstall refuses at once so the defaults never
// become paths under the root folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// Always returns 1, so each failing step can end with `return Fail(...)`; a null why is allowed.
int Fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return 1;
}

}  // namespace

std::string DefaultSoftwareFolder() { return HomeFolder() + "/.local/opt/Tolvaren"; }
std::string DefaultGameFolder() { return HomeFolder() + "/Games/Tolvaren"; }

int SilentInstall(const SilentOptions& options, std::string* why) {
    if (HomeFolder().empty())
        return Fail(why, "no HOME");
    const EarlierInstallation earlier = ReadEarlierInstallation();
    InstallRequest request;
    // An earlier folder the install work would refuse (an older installer's,
    // without our marker) is not upgraded in place: the client goes to the
    // default folder, and the older record goes once it is there.
    request.upgrade = !earlier.softwareFolder.empty() &&
                      InstallWork::TargetOf(earlier.softwareFolder) != InstallWork::Target::Refused;
    request.softwareFolder = request.upgrade ? earlier.softwareFolder : DefaultSoftwareFolder();
    // The game folder is kept from the earlier record even when the software folder falls back to
    // the default.
    request.gameFolder = earlier.gameFolder.empty() ? DefaultGameFolder() : earlier.gameFolder;
    request.version = options.version;
    request.publisher = options.publisher;
    request.pauseMs = options.pauseMs;
    const PackageNames names = NamesFromInstallerPath(options.self);
    request.packageName = names.fid;

    // Space is checked before anything is unpacked or logged, so a short disk leaves nothing
    // behind; the tests put these limits at 100 MB and 1000 MB.
    if (!EnoughSpace(request.softwareFolder, kSoftwareMinMb))
        return Fail(why, "软件安装路径的磁盘空间不足,请确认后输入正确的安装路径！");
    if (!EnoughSpace(request.gameFolder, kGameMinMb))
        return Fail(why, "游戏安装路径的磁盘空间检查出错,请确认后输入正确的安装路径！");

    setup::PostSetupLog(setup::SetupLogBody(names.packageName));

    ExtractedParts parts;
    std::string reason;
    PartsFailure failure = PartsFailure::None;
    // The parts' private folder is sought beside the chosen software folder first; the failure
    // kind's text comes first, then the detail in brackets.
    if (!ExtractParts(options.self, PartsRoots(request.softwareFolder, options.tempRoot), parts, &reason, &failure))
        return Fail(why, std::string(InstallWork::PartsFailureText(failure)) + " (" + reason + ")");
    request.payload = parts.payload;
    request.archiver = parts.archiver;

    // Clients running from the target folder are closed before Run touches that folder.
    setup::ProcessCloser::CloseAllByProgram(request.softwareFolder + "/bin/TVR");
    const InstallOutcome outcome = InstallWork::Run(request, nullptr, options.launch);
    std::error_code ec;
    std::filesystem::remove_all(parts.folder, ec);  // the private folder goes in every case
    // This return comes only after the parts' folder is removed, so no failure leaves it behind.
    if (!outcome.ok)
        return Fail(why, outcome.failureText);
    return 0;
}

}  // namespace installer
