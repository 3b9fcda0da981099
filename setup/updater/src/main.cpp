// TvrUpdate: brings the installation it lies in up to the version that the
// update manifest in the user's upgrade folder names. Started by the host or the
// main window with "|<upgrade folder>|". Exit codes: -1 when another updater
// runs; 1 when the program folder was put back under it and it could not start
// itself again; 0 in every other case (also when a set-up program holds the
// installation: the updater then stops at once).
//
// The silent type runs without a display and without a message loop: this
// program links no Qt, so that a silent update starts about as fast as a plain
// download tool. The windowed types show the update window, which lives with Qt
// and the window kit in libTvrUpdateWindow.so, loaded from the program folder
// for them alone (WindowedRun.h). A run that cannot act (see
// host/UpdateReadiness.h) or that fails starts the client again with a note for
// the user.
#include "CommandLine.h"
#include "RunLatch.h"
#include "UpgradeMgr.h"
#include "WindowedRun.h"
#include "host/UpdateReadiness.h"
#include "process/InheritedSignals.h"
#include "process/NamedLock.h"
#include "setup/FreshStaging.h"
#include "setup/StartRecovery.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <dlfcn.h>

#include <memory>

namespace {

constexpr const char* kLog = "TolvarenUpdate";
constexpr const char* kLockName = "_TolvarenUpgrade_";

void ReleaseLock(void* lock) { static_cast<std::unique_ptr<Platform::NamedLock>*>(lock)->reset(); }

// The windowed run's entry from the library next to this program; null (logged)
// when the library cannot be loaded. The library stays loaded until the process ends.
UpdateWindowEntry LoadWindowedRun() {
    const std::string path =
        Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppBinDirectory()) + kUpdateWindowLibrary;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        TVR_LOG_ERR(kLog) << "wWinMain | the update window's library cannot be loaded: " << dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<UpdateWindowEntry>(dlsym(library, kUpdateWindowEntry));
    if (!entry)
        TVR_LOG_ERR(kLog) << "wWinMain | " << path << " has no " << kUpdateWindowEntry << ".";
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    Platform::InheritedSignals::ResetAtStart();
    // Before the window's library or anything else is loaded from the program
    // folder: a swap a killed set-up program left behind is finished or undone,
    // and a program folder exchanged back under this process starts it again.
    const std::string self = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    std::string recovery;
    const setup::StartVerdict verdict = setup::RecoverAtStart(self, &recovery);
    bool startedAgain = true;
    if (verdict == setup::StartVerdict::StartAgain) {
        setup::StartAgain(self, argv, &recovery);
        startedAgain = false;  // the exec failed: this process holds libraries of the other build
    }

    std::unique_ptr<Platform::NamedLock> lock;
    if (Platform::NamedLock::TryAcquire(kLockName, lock) == Platform::NamedLock::Result::HeldElsewhere)
        return -1;
    // Failed: the lock folder is unusable; the run goes on without the lock.

    Util::Log::initialize(0x88, Util::Log::Info, "TvrUpgrade",
                          Util::FilePathUtil::GetAppDataLogPath() + L"TvrUpgrade.log", nullptr);
    TVR_LOG_INFO(kLog) << "wWinMain | Tvr upgrader begin.";
    if (!recovery.empty())
        TVR_LOG_WARN(kLog) << "wWinMain | " << recovery;
    if (!startedAgain) {
        TVR_LOG_ERR(kLog) << "wWinMain | the program folder was put back under this process; it ends.";
        return 1;
    }
    if (setup::FreshStaging::RemoveLeft())
        TVR_LOG_INFO(kLog) << "wWinMain | the staging folder a killed installer left was removed.";
    if (verdict == setup::StartVerdict::Busy) {
        // The program folder may be exchanged right now: nothing more is loaded
        // from it. The set-up program that holds the installation starts the
        // client when it is done; the package stays for a later run.
        TVR_LOG_WARN(kLog) << "wWinMain | " << recovery << "; the updater stops and leaves the client to it.";
        return 0;
    }

    const std::optional<std::string> folder = UpgradeDirArgument(argc, argv);
    if (!folder)
        return 0;

    // The display is needed only for the windowed types; without one the
    // controller refuses the update and starts the client again.
    UpdateInfo peek;
    if (UpgradeManifest::Load(Util::FilePathUtil::GetAppDataUpgradePath(), peek) &&
        UpdateReadiness::IsWindowedType(peek.UpdateType) && UpdateReadiness::HasDisplay()) {
        if (const UpdateWindowEntry run = LoadWindowedRun()) {
            run(argc, argv, folder->c_str(), &ReleaseLock, &lock);
            TVR_LOG_INFO(kLog) << "wWinMain | Tvr upgrader end.";
            return 0;
        }
        // Below, the controller has no window to show: it gives the update up
        // and starts the client again with a note.
    }

    RunLatch end;
    CUpgradeMgr::Options options;
    options.releaseLock = [&lock] { lock.reset(); };
    options.endProcess = [&end](int code) { end.End(code); };
    {
        CUpgradeMgr mgr(std::move(options));
        mgr.Init(Util::StringEncoding::fromUtf8(*folder));
        end.Wait();
    }
    TVR_LOG_INFO(kLog) << "wWinMain | Tvr upgrader end.";
    return 0;
}
