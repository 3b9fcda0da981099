#include "UninstallWork.h"

#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "desktop/PageOpener.h"
#include "setup/AddedFiles.h"
#include "registry/RegistryStore.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/ProgramIcon.h"
#include "setup/SetupLog.h"
#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

namespace setup {

namespace {

constexpr const char* kLog = "Uninstall";

std::string Utf8(const std::wstring& text) { return Util::StringEncoding::toUtf8(text); }

// Whether path, below folder, lies in another installation of ours nested in
// it: a folder between the two holds our install marker (an installation may
// be made anywhere, "<folder>/.tvr-next-games" included).
bool InNestedInstallation(const std::string& folder, const std::string& path) {
    const std::filesystem::path rel = std::filesystem::path(path).lexically_normal().lexically_relative(
        std::filesystem::path(folder).lexically_normal());
    if (rel.empty() || *rel.begin() == "..")
        return false;
    std::filesystem::path below(folder);
    for (auto part = rel.begin(); part != rel.end() && std::next(part) != rel.end(); ++part) {
        below /= *part;
        if (HasInstallMarker(below.string()))
            return true;
    }
    return false;
}

// The client's and the uninstaller's entries on the desktop and in the menu,
// when their program lies in this installation (another installation's entries
// of the same name stay, one nested in this folder's included).
void DeleteEntries(const std::string& folder) {
    const std::wstring inside = Util::StringEncoding::fromUtf8(folder);
    const std::string client = Utf8(Platform::DesktopEntryFile::FileName(kClientEntryTitle));
    const std::string uninstall = Utf8(Platform::DesktopEntryFile::FileName(kUninstallEntryTitle));
    const std::pair<SpecialFolder, const std::string*> entries[] = {
        {SpecialFolder::Desktop, &client}, {SpecialFolder::Applications, &client}, {SpecialFolder::Applications, &uninstall}};
    for (const auto& [kind, name] : entries) {
        std::string base;
        if (!GetSpecialFolder(kind, base))
            continue;
        const auto entry = Platform::DesktopEntryFile::Read(Util::StringEncoding::fromUtf8(base + "/" + *name));
        if (entry && Platform::DesktopEntryFile::ProgramInside(*entry, inside) && !entry->exec.empty() &&
            !InNestedInstallation(folder, Utf8(entry->exec[0])))
            DeleteShortcut(kind, *name);
    }
}

// What an update's swap keeps in the software folder while it runs: its
// journal and its private staging, backup and next folders. The lock file is
// not one: the lock held removes it when it goes.
bool IsSwapEntry(const std::string& name) {
    return name == StagedSwap::kJournalName || name.rfind(StagedSwap::kStagingStem, 0) == 0 ||
           name.rfind(StagedSwap::kBackupStem, 0) == 0 || name.rfind(StagedSwap::kNextStem, 0) == 0;
}

std::future<void> Ready() {
    std::promise<void> none;
    none.set_value();
    return none.get_future();
}

// Removes whatever of an update's swap is still in folder (Recover removes it
// all when it can put the old files back; this covers a journal it had to keep).
// A folder with our install marker is another installation, whatever its name
// (as Recover keeps it).
void RemoveSwapEntries(const std::string& folder) {
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (IsSwapEntry(entry.path().filename().string()) && !HasInstallMarker(entry.path().string()))
            found.push_back(entry.path().string());
    for (const std::string& path : found) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            DeleteTree(path);
        else
            unlink(path.c_str());
    }
}

// The entries left in folder (files, links, empty folders), relative to it,
// without following links; the marker is not counted. Another installation
// nested in folder counts as one entry, its own files unnamed. At most cap are
// named.
void CollectLeft(const std::string& folder, UninstallResult& result) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path rel = std::filesystem::relative(it->path(), folder, ec);
        if (ec)
            break;
        if (rel == kInstallMarkerName)
            continue;
        const bool isFolder = it->is_directory(ec) && !it->is_symlink(ec);
        if (isFolder && HasInstallMarker(it->path().string()))
            it.disable_recursion_pending();
        else if (isFolder && !std::filesystem::is_empty(it->path(), ec))
            continue;
        ++result.leftBehindCount;
        if (result.leftBehind.size() < UninstallWork::kLeftBehindCap)
            result.leftBehind.push_back(rel.string());
    }
}

// Whether folder holds nothing but the marker and the entry also (when given).
bool OnlyLeft(const std::string& folder, const char* also) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != kInstallMarkerName && (!also || name != also))
            return false;
    }
    return !ec;
}

void Step(const UninstallWork::Hooks& hooks, const char* step) {
    if (hooks.stepDone)
        hooks.stepDone(step);
}

// An uninstaller alone in a folder of a place for an installation, without the
// marker: what a removal killed between the marker and itself left.
bool IsRemnantOfRemoval(const std::string& folder, const std::string& ownProgram) {
    struct stat st {};
    return ownProgram == folder + "/" + kUninstallerName && lstat(ownProgram.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode) && IsPlaceForInstallation(folder) && !HasInstallMarker(folder) &&
           OnlyLeft(folder, kUninstallerName);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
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
    const std::string folder = ParentOf(ownProgram);
    if (IsRemnantOfRemoval(folder, ownProgram)) {
        TVR_LOG_INFO(kLog) << "UninstallWork | the removal of " << folder << " is finished.";
        unlink(ownProgram.c_str());
        rmdir(folder.c_str());
        result.softwareFolder = folder;
        result.filesDeleted = true;
        result.everythingGone = true;
        result.record = Ready();
        return result;
    }
    if (!IsDeletableInstallation(folder)) {
        // Not an installation of ours: nothing at all is removed, so a later run
        // from the real installation still finds everything to remove.
        TVR_LOG_WARN(kLog) << "UninstallWork | the uninstaller lies in no installation of ours; nothing is removed.";
        result.refused = true;
        result.record = Ready();
        return result;
    }
    result.softwareFolder = folder;

    // The updater first: mid-swap it would go on moving files into the folder,
    // and once done it starts the client again. Ended, it lets go of the lock.
    const std::string bin = folder + "/bin/";
    for (const char* name : {"TvrUpdate", "TVR"})
        if (!ProcessCloser::CloseAllByProgram(bin + name, hooks.closeWaitMs))
            TVR_LOG_WARN(kLog) << "UninstallWork | " << name << " could not be closed.";
    // Held to the end of the removal: no installer or updater puts files back
    // meanwhile. Another set-up program that holds it keeps the installation
    // whole: nothing at all is removed, and the user is told who holds it.
    std::string why;
    std::unique_ptr<SwapLock> lock;
    if (SwapLock::Acquire(folder, hooks.lockWaitMs, lock, &why) != SwapLock::Result::Acquired) {
        const std::string holder = SwapLock::HolderOf(folder);
        result.lockedBy = holder.empty() ? why : holder;
        TVR_LOG_WARN(kLog) << "UninstallWork | the installation is being changed (" << why << ", held by "
                           << (holder.empty() ? std::string("an unknown program") : holder) << "); nothing is removed.";
        result.record = Ready();
        return result;
    }

    // The record may take its whole time-out; the removal does not wait for it.
    std::packaged_task<void()> record([post = hooks.postRecord, body = SetupLogBody(kUninstallPackageName)] {
        post ? post(body) : PostSetupLog(body);
    });
    result.record = record.get_future();
    std::thread(std::move(record)).detach();

    const std::wstring feedback = FeedbackUrl();
    if (!feedback.empty())
        hooks.openPage ? hooks.openPage(feedback) : Platform::PageOpener::OpenUrl(feedback);

    const std::string program = folder + "/bin/TVR";
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    std::wstring installPath, gamePath;
    registry.ReadString(root, kUninstallKey, kInstallPathValue, &installPath);
    registry.ReadString(root, kUninstallKey, kGameInstallPathValue, &gamePath);
    // The machine's registration is this installation's unless it names another one.
    const std::string registered = SoftwareFolderFromInstallPath(Utf8(installPath));
    const bool ours = installPath.empty() || registered == folder || !IsDeletableInstallation(registered);
    if (ours) {
        if (!installPath.empty() || registry.KeyExists(root, kUninstallKey))
            registry.DeleteKey(root, kUninstallKey);
        // The saved login (password and token) goes with the client; every other
        // setting and the games stay.
        unlink(Utf8(Util::FilePathUtil::GetAppDataConfigPath() + L"UserConfig.xml").c_str());
        DeleteProgramIcons();
        result.gameFolder = Utf8(gamePath);
    }
    if (Platform::Autostart::IsEnabledFor(Util::StringEncoding::fromUtf8(program)))
        Platform::Autostart::Disable();
    DeleteEntries(folder);
    result.userData = Utf8(Util::FilePathUtil::GetAppDataPath());
    result.browserData = Utf8(Util::FilePathUtil::GetAppDataCachePath());

    // A swap the updater left half done is put back in order, so that the
    // table finds every file where it belongs and the swap's folders go.
    if (StagedSwap::Recover(*lock, &why) == StagedSwap::Recovery::Failed)
        TVR_LOG_WARN(kLog) << "UninstallWork | an interrupted update could not be put back: " << why;

    DeleteInstalledFiles(folder, hooks.pauseMs);
    RemoveAddedFiles(folder);
    RemoveSwapEntries(folder);
    // Let go (its file goes with it) before the folder is checked for leftovers.
    lock.reset();
    result.filesDeleted = true;
    const bool tableGone = TableGone(folder);
    Step(hooks, "table");

    // Folders the removal emptied; anything the user keeps there keeps them. The
    // marker goes only with the folder: a folder that keeps the user's files stays
    // marked, so a later installation may take it again. The uninstaller goes
    // last, so a kill at any step leaves it to finish the removal: with the
    // marker as an installation, without it as the remnant of one (above).
    rmdir(bin.c_str());
    Step(hooks, "bin");
    const std::string self = folder + "/" + kUninstallerName;
    const bool ownFolder = ownProgram == self;
    if (tableGone && OnlyLeft(folder, ownFolder ? kUninstallerName : nullptr)) {
        unlink((folder + "/" + kInstallMarkerName).c_str());
        Step(hooks, "marker");
        if (ownFolder)
            unlink(self.c_str());
        Step(hooks, "self");
        rmdir(folder.c_str());
    } else if (ownFolder) {
        unlink(self.c_str());
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0)
        CollectLeft(folder, result);
    result.everythingGone = tableGone && result.leftBehindCount == 0;
    if (!result.everythingGone)
        TVR_LOG_WARN(kLog) << "UninstallWork | " << result.leftBehindCount << " entries stay in " << folder << ".";
    return result;
}

}  // namespace setup
