#include "InstallWork.h"

#include "EarlierInstallation.h"

#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "process/ProcessSpawner.h"
#include "registry/RegistryStore.h"
#include "setup/FreshStaging.h"
#include "setup/InstalledFiles.h"
#include "setup/ProgramIcon.h"
#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "setup/ProcessCloser.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <csignal>
#include <filesystem>
#include <thread>
#include <memory>
#include <vector>

extern char** environ;

namespace installer {

namespace {

constexpr const char* kLog = "Setup";
// Rounds of closing the updater and waiting for the installation's lock.
constexpr int kLockRounds = 3;

std::wstring Wide(const std::string& text) { return Util::StringEncoding::fromUtf8(text); }

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders one run makes, removed again (deepest first, only when still
// empty) unless the run succeeded: a failed installation leaves no folder behind.
class MadeFolders {
public:
    ~MadeFolders() {
        if (m_keep)
            return;
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            rmdir(it->c_str());
    }
    bool Ensure(const std::string& path) {
        if (path.empty() || path[0] != '/')
            return false;
        std::string sofar;
        size_t start = 1;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            if (end > start) {
                sofar += "/" + path.substr(start, end - start);
                struct stat st {};
                if (stat(sofar.c_str(), &st) != 0) {
                    if (mkdir(sofar.c_str(), 0755) != 0)
                        return false;
                    m_made.push_back(sofar);
                } else if (!S_ISDIR(st.st_mode)) {
                    return false;
                }
            }
            start = end + 1;
        }
        return true;
    }
    void Keep() { m_keep = true; }

private:
    std::vector<std::string> m_made;
    bool m_keep = false;
};

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

InstallWork::Target InstallWork::TargetOf(const std::string& folder) {
    if (folder.empty() || folder[0] != '/' || folder.size() > 4000)
        return Target::Refused;
    const std::filesystem::path path(folder);
    for (const auto& part : path.relative_path())
        if (part == "." || part == ".." || part.empty())
            return Target::Refused;
    if (folder.back() == '/' || folder.find("//") != std::string::npos)
        return Target::Refused;
    // Only where the updater and the uninstaller will later accept it.
    if (!setup::IsPlaceForInstallation(folder))
        return Target::Refused;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? Target::Fresh : Target::Refused;
    if (setup::IsDeletableInstallation(folder))
        return Target::Ours;
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec ? Target::Fresh : Target::Refused;
}

namespace {

// What the archiver said on its standard error: its last kSaidBytes, which
// hold the reason of a failure ("errno=28 : No space left on device").
constexpr size_t kSaidBytes = 4096;

void KeepSaid(int fd, std::string& said) {
    char block[1024];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
        said.append(block, static_cast<size_t>(n));
        if (said.size() > kSaidBytes)
            said.erase(0, said.size() - kSaidBytes);
    }
}

// The archiver's run into the folder out: ok when it ended with 0; otherwise
// what it said, and whether that was a full disk.
struct Extraction {
    bool ok = false;
    bool diskFull = false;
    std::string said;
};

// Runs the archiver into the folder out and waits.
Extraction Extract(const InstallRequest& r, const std::string& out) {
    Extraction result;
    std::vector<std::string> args{r.archiver, "x", r.payload, "-o" + out, "-y"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, r.archiver.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    if (rc != 0) {
        close(errors[0]);
        TVR_LOG_ERR(kLog) << "InstallWork | the archiver cannot be started: " << std::strerror(rc);
        return result;
    }
    // A hung archiver must not keep a silent installer from ending.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(r.archiverTimeoutSeconds);
    for (;;) {
        KeepSaid(errors[0], result.said);
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        if (r.stop && r.stop->load()) {
            TVR_LOG_INFO(kLog) << "InstallWork | stopped while the archiver ran.";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            TVR_LOG_ERR(kLog) << "InstallWork | the archiver did not end in time; stopped.";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KeepSaid(errors[0], result.said);
    close(errors[0]);
    result.ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.ok && ended) {
        result.diskFull = result.said.find("errno=28") != std::string::npos ||
                          result.said.find(std::strerror(ENOSPC)) != std::string::npos;
        TVR_LOG_ERR(kLog) << "InstallWork | the archiver failed ("
                          << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status)) : "a signal")
                          << "): " << result.said;
    }
    return result;
}

// The failure text of an archiver's run that failed.
const char* ExtractFailure(const Extraction& extraction) {
    return extraction.diskFull ? InstallWork::kDiskFull : InstallWork::kExtractFailed;
}

// Writes the install marker into folder; replaced as a whole (a new temporary
// file of its own, renamed), so a marker is never half written and no name
// someone left in the installation is opened.
bool WriteMarker(const InstallRequest& r, const std::string& folder) {
    std::string text = "version=" + r.version + "\n";
    for (const setup::InstalledFile* f = setup::kInstalledFiles; f->path[0]; ++f)
        text += std::string(f->isFolder ? "folder=" : "file=") + f->path + "\n";
    return Util::WholeFile::WriteAtomically(folder + "/" + setup::kInstallMarkerName, text, 0644);
}

// The upgrade's plan over the unpacked payload: entries of the installed-file
// table and the uninstaller replace the old ones (a table folder as a whole),
// and table entries the new payload lacks go; other files are added where none
// exists, and a file the user has there keeps the user's version. False for a
// link in the payload.
bool PlanUpgrade(setup::StagedSwap& swap, const std::string& installation) {
    std::set<std::string> files, folders;
    for (const setup::InstalledFile* f = setup::kInstalledFiles; f->path[0]; ++f)
        (f->isFolder ? folders : files).insert(f->path);
    const std::filesystem::path staging(swap.StagingFolder());
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(staging, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = std::filesystem::relative(it->path(), staging, ec).string();
        const auto status = it->symlink_status(ec);
        if (std::filesystem::is_symlink(status))
            return false;
        if (std::filesystem::is_directory(status)) {
            if (folders.count(rel)) {
                swap.AddTree(rel);
                it.disable_recursion_pending();
                folders.erase(rel);
            } else {
                swap.AddFolder(rel);
            }
            continue;
        }
        struct stat st {};
        if (files.erase(rel) || rel == setup::kUninstallerName || lstat((installation + "/" + rel).c_str(), &st) != 0)
            swap.AddFile(rel);
    }
    if (ec)
        return false;
    for (const std::string& rel : files)
        swap.AddRemoval(rel);
    for (const std::string& rel : folders)
        swap.AddRemoval(rel);
    return true;
}

// A fresh installation: the payload is unpacked beside the software folder and
// renamed into place whole, so a failed or killed run never leaves half an
// installation under the folder's name. Leftovers of killed runs go first.
const char* InstallFresh(const InstallRequest& r, MadeFolders& made) {
    const std::string parent = ParentFolder(r.softwareFolder);
    if (!made.Ensure(parent))
        return InstallWork::kSoftwareFolderFailed;
    const std::string stem = setup::FreshStaging::StemOf(r.softwareFolder);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec))
        if (entry.path().filename().string().rfind(stem, 0) == 0 && !entry.is_symlink(ec))
            setup::DeleteTree(entry.path().string());
    // Held and noted while it exists: a kill leaves it to the next start of
    // any set-up program.
    std::string why;
    const setup::FreshStaging held(r.softwareFolder, &why);
    const std::string& staging = held.Path();
    if (staging.empty()) {
        TVR_LOG_ERR(kLog) << "InstallWork | " << why;
        return InstallWork::kSoftwareFolderFailed;
    }
    const char* failure = nullptr;
    if (const Extraction extraction = Extract(r, staging); !extraction.ok)
        failure = ExtractFailure(extraction);
    else if (!IsRegularFile(staging + "/bin/TVR"))
        failure = InstallWork::kClientMissing;
    else if (!WriteMarker(r, staging) || rename(staging.c_str(), r.softwareFolder.c_str()) != 0)
        failure = InstallWork::kSoftwareFolderFailed;
    if (failure)
        setup::DeleteTree(staging);
    return failure;
}

// Takes the installation's lock for an upgrade. An updater of this
// installation holds it while it swaps and would start the client on top: it is
// closed first (what it left halfway is undone under the lock), and a client
// started meanwhile is closed again once the lock is ours.
bool LockInstallation(const InstallRequest& r, std::unique_ptr<setup::SwapLock>& lock) {
    const std::string bin = r.softwareFolder + "/bin/";
    std::string why;
    for (int round = 0; round < kLockRounds; ++round) {
        if (!setup::ProcessCloser::CloseAllByProgram(bin + "TvrUpdate"))
            TVR_LOG_WARN(kLog) << "InstallWork | the updater could not be closed.";
        const setup::SwapLock::Result got = setup::SwapLock::Acquire(r.softwareFolder, r.lockWaitMs, lock, &why);
        if (got == setup::SwapLock::Result::Failed)
            break;
        if (got == setup::SwapLock::Result::Acquired) {
            setup::ProcessCloser::CloseAllByProgram(bin + "TVR");
            return true;
        }
    }
    TVR_LOG_ERR(kLog) << "InstallWork | " << why;
    return false;
}

// An upgrade in place: unpacked into the swap's staging folder inside the
// installation, then swapped; any failure leaves the old client as it was.
const char* InstallOver(const InstallRequest& r) {
    std::unique_ptr<setup::SwapLock> lock;
    if (!LockInstallation(r, lock))
        return InstallWork::kInstallationBusy;
    std::string why;
    // An interrupted update that cannot be undone stays as it is: the user is
    // told so, not only to choose another folder.
    if (setup::StagedSwap::Recover(*lock, &why) == setup::StagedSwap::Recovery::Failed) {
        TVR_LOG_ERR(kLog) << "InstallWork | " << why;
        return InstallWork::kInterruptedUpdateKept;
    }
    setup::StagedSwap swap(*lock);
    if (!swap.Prepare(why)) {
        TVR_LOG_ERR(kLog) << "InstallWork | cannot prepare the upgrade: " << why;
        return InstallWork::kSoftwareFolderFailed;
    }
    if (const Extraction extraction = Extract(r, swap.StagingFolder()); !extraction.ok)
        return ExtractFailure(extraction);
    if (!IsRegularFile(swap.StagingFolder() + "/bin/TVR"))
        return InstallWork::kClientMissing;
    if (!PlanUpgrade(swap, r.softwareFolder) || !swap.Commit(why)) {
        TVR_LOG_ERR(kLog) << "InstallWork | the upgrade was rolled back: " << why;
        return InstallWork::kExtractFailed;
    }
    WriteMarker(r, r.softwareFolder);
    return nullptr;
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
        setup::CreateShortcut(menu + "/" + clientFile, client, 0644);
        setup::CreateShortcut(menu + "/" + removerFile, remover, 0644);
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

const char* InstallWork::PartsFailureText(PartsFailure failure) {
    switch (failure) {
    case PartsFailure::Damaged:
        return kDamagedInstaller;
    case PartsFailure::NoRunnableFolder:
        return kNoRunnableFolder;
    case PartsFailure::None:
    case PartsFailure::Unreadable:
        break;
    }
    return kNoPayload;
}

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
    if (!IsRegularFile(r.payload))
        return fail(kNoPayload);
    if (!IsRegularFile(r.archiver) || access(r.archiver.c_str(), X_OK) != 0)
        return fail(kNoArchiver);
    MadeFolders made;
    if (r.gameFolder.empty() || !made.Ensure(r.gameFolder))
        return fail(kGameFolderFailed);
    const Target target = TargetOf(r.softwareFolder);
    if (target == Target::Refused) {
        TVR_LOG_ERR(kLog) << "InstallWork | the software folder is neither empty nor an installation of ours.";
        return fail(kSoftwareFolderFailed);
    }
    if (const char* failure = target == Target::Fresh ? InstallFresh(r, made) : InstallOver(r))
        return fail(failure);
    made.Keep();
    report(60);

    const std::string program = r.softwareFolder + "/bin/TVR";
    const std::string uninstaller = r.softwareFolder + "/" + setup::kUninstallerName;
    if (!IsRegularFile(program))
        return fail(kClientMissing);
    // Without the icon the entries still work (the desktop's generic icon).
    setup::InstallProgramIcon(r.softwareFolder);
    WriteEntries(program, uninstaller);
    report(75);
    report(85);
    WriteRegistry(r, program, uninstaller);
    // Only now, with the new client in place, does an older installation go.
    RemoveOlderInstallation(r.softwareFolder, r.pauseMs);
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
