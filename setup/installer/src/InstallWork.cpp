#include "InstallWork.h"

#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "process/ProcessSpawner.h"
#include "registry/RegistryStore.h"
#include "setup/InstalledFiles.h"
#include "setup/ProgramIcon.h"
#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <fstream>
#include <vector>

extern char** environ;

namespace installer {

namespace {

constexpr const char* kLog = "Setup";

std::wstring Wide(const std::string& text) { return Util::StringEncoding::fromUtf8(text); }

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EnsureFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

// Runs the archiver and waits; true when it ended with 0.
bool Extract(const InstallRequest& r) {
    std::vector<std::string> args{r.archiver, "x", r.payload, "-o" + r.softwareFolder, r.upgrade ? "-aos" : "-y"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, r.archiver.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // A hung archiver must not keep a silent installer from ending.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(r.archiverTimeoutSeconds);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return false;
        if (r.stop && r.stop->load()) {
            TVR_LOG_INFO(kLog) << "InstallWork | stopped while the archiver ran.";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            TVR_LOG_ERR(kLog) << "InstallWork | the archiver did not end in time; stopped.";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteMarker(const InstallRequest& r) {
    std::ofstream marker(r.softwareFolder + "/" + setup::kInstallMarkerName, std::ios::trunc);
    marker << "version=" << r.version << "\n";
    for (const setup::InstalledFile* f = setup::kInstalledFiles; f->path[0]; ++f)
        marker << (f->isFolder ? "folder=" : "file=") << f->path << "\n";
}

void WriteEntries(const std::string& program, const std::string& uninstaller) {
    Platform::DesktopEntry client;
    client.name = setup::kClientEntryTitle;
    client.exec = {Wide(program)};
    client.path = Wide(program.substr(0, program.find_last_of('/')));
    // By name, from the icon theme: the desktop picks the size it draws.
    client.icon = Wide(setup::kProgramIconName);
    Platform::DesktopEntry remover;
    remover.name = setup::kUninstallEntryTitle;
    remover.exec = {Wide(uninstaller)};
    remover.icon = client.icon;
    const std::string clientFile = Util::StringEncoding::toUtf8(Platform::DesktopEntryFile::FileName(client.name));
    const std::string removerFile = Util::StringEncoding::toUtf8(Platform::DesktopEntryFile::FileName(remover.name));
    std::string desktop, menu;
    // An earlier entry of the same name is replaced, never duplicated.
    if (setup::GetSpecialFolder(setup::SpecialFolder::Desktop, desktop))
        setup::CreateShortcut(desktop + "/" + clientFile, client);
    if (setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu)) {
        setup::CreateShortcut(menu + "/" + clientFile, client);
        setup::CreateShortcut(menu + "/" + removerFile, remover);
    }
}

void WriteRegistry(const InstallRequest& r, const std::string& program, const std::string& uninstaller) {
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    const std::wstring key = setup::kUninstallKey;
    const std::pair<const wchar_t*, std::string> values[] = {
        {L"DisplayIcon", program},        {L"DisplayName", "托瓦伦"},
        {L"Publisher", r.publisher},      {setup::kInstallPathValue, program},
        {setup::kGameInstallPathValue, r.gameFolder}, {L"UninstallString", uninstaller},
        {L"FID", r.packageName},          {setup::kVersionNumValue, r.version},
    };
    for (const auto& [name, text] : values)
        if (!registry.WriteString(root, key, name, Wide(text)))
            TVR_LOG_WARN(kLog) << "InstallWork | cannot write " << name;
}

}  // namespace

InstallOutcome InstallWork::Run(const InstallRequest& r, const std::function<void(int)>& progress, bool launch) {
    InstallOutcome out;
    const auto fail = [&out](const char* text) {
        out.failureText = text;
        return out;
    };
    const auto report = [&progress](int percent) {
        if (progress)
            progress(percent);
    };
    // What an earlier installation left: its table, under an installation of ours only.
    if (r.upgrade && setup::IsDeletableInstallation(r.softwareFolder))
        setup::DeleteInstalledFiles(r.softwareFolder, r.pauseMs);

    if (!IsRegularFile(r.payload))
        return fail(kNoPayload);
    if (!IsRegularFile(r.archiver) || access(r.archiver.c_str(), X_OK) != 0)
        return fail(kNoArchiver);
    if (r.gameFolder.empty() || !EnsureFolder(r.gameFolder))
        return fail(kGameFolderFailed);
    if (r.softwareFolder.empty() || !EnsureFolder(r.softwareFolder))
        return fail(kSoftwareFolderFailed);
    if (!Extract(r))
        return fail(kExtractFailed);
    report(60);

    const std::string program = r.softwareFolder + "/bin/TVR";
    const std::string uninstaller = r.softwareFolder + "/" + setup::kUninstallerName;
    if (!IsRegularFile(program))
        return fail(kClientMissing);
    WriteMarker(r);
    // Without the icon the entries still work (the desktop's generic icon).
    setup::InstallProgramIcon(r.softwareFolder);
    WriteEntries(program, uninstaller);
    report(75);
    report(85);
    WriteRegistry(r, program, uninstaller);
    Platform::Autostart::Enable(Wide(program), setup::kClientEntryTitle);
    report(95);
    report(100);

    if (launch) {
        std::string why;
        out.client = Platform::ProcessSpawner::Spawn(program, {}, true, &why);
        if (out.client < 0)
            return fail(kClientMissing);
    }
    out.ok = true;
    return out;
}

}  // namespace installer
