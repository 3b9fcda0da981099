// TvrUpdate: brings the installation it lies in up to the version that the
// update manifest in the user's upgrade folder names. Started by the host or the
// main window with "|<upgrade folder>|". Exit codes: -1 when another updater
// runs; 0 in every other case.
//
// The silent type runs without a display (QCoreApplication); the windowed types
// show the update window. A run that cannot act (see host/UpdateReadiness.h) or
// that fails starts the client again with a note for the user.
#include "CommandLine.h"
#include "UpdateProgressWnd.h"
#include "UpgradeMgr.h"
#include "host/UpdateReadiness.h"
#include "duilib/UIManager.h"
#include "process/NamedLock.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kLog = "TolvarenUpdate";
constexpr const char* kLockName = "_TolvarenUpgrade_";

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<Platform::NamedLock> lock;
    if (Platform::NamedLock::TryAcquire(kLockName, lock) == Platform::NamedLock::Result::HeldElsewhere)
        return -1;
    // Failed: the lock folder is unusable; the run goes on without the lock.

    Util::Log::initialize(0x88, Util::Log::Info, "TvrUpgrade",
                          Util::FilePathUtil::GetAppDataLogPath() + L"TvrUpgrade.log", nullptr);
    TVR_LOG_INFO(kLog) << "wWinMain | Tvr upgrader begin.";

    const std::optional<std::string> folder = UpgradeDirArgument(argc, argv);
    if (!folder)
        return 0;

    // The display is needed only for the windowed types; without one the
    // controller refuses the update and starts the client again.
    UpdateInfo peek;
    const bool windowed = UpgradeManifest::Load(Util::FilePathUtil::GetAppDataUpgradePath(), peek) &&
                          UpdateReadiness::IsWindowedType(peek.UpdateType) && UpdateReadiness::HasDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (windowed) {
        app = std::make_unique<QApplication>(argc, argv);
        DuiLib::CPaintManagerUI::SetResourcePath(Util::FilePathUtil::GetSkinPath().c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui");
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    CUpgradeMgr::Options options;
    options.releaseLock = [&lock] { lock.reset(); };
    QCoreApplication* loop = app.get();
    options.endProcess = [loop](int code) {
        QMetaObject::invokeMethod(loop, [loop, code] { loop->exit(code); }, Qt::QueuedConnection);
    };
    std::unique_ptr<CUpdateProgressWnd> window;
    if (windowed)
        options.makeWindow = [&window](CUpgradeMgr& mgr, const UpdateInfo& info) -> IUpdateWindowSink* {
            window = std::make_unique<CUpdateProgressWnd>(&mgr);
            window->SetUpdateInfo(info);
            if (!window->CreateWithShadow(nullptr, L"更新进度 ")) {
                window.reset();
                return nullptr;
            }
            window->CenterWindow();
            window->ShowWindow(true, true);
            return window.get();
        };
    {
        CUpgradeMgr mgr(std::move(options));
        mgr.Init(Util::StringEncoding::fromUtf8(*folder));
        app->exec();
    }
    TVR_LOG_INFO(kLog) << "wWinMain | Tvr upgrader end.";
    return 0;
}
