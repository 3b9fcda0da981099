#include "WindowedRun.h"

#include "UpdateProgressWnd.h"
#include "UpgradeMgr.h"
#include "duilib/UIManager.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QApplication>

#include <memory>

int TvrUpdateRunWindowed(int argc, char** argv, const char* folder, void (*releaseLock)(void*), void* context) {
    // This library keeps a log of its own (every module does): the program's file.
    Util::Log::initialize(0x88, Util::Log::Info, "TvrUpgrade",
                          Util::FilePathUtil::GetAppDataLogPath() + L"TvrUpgrade.log", nullptr);
    QApplication app(argc, argv);
    DuiLib::CPaintManagerUI::SetResourcePath(Util::FilePathUtil::GetSkinPath().c_str());
    DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui");

    CUpgradeMgr::Options options;
    options.releaseLock = [releaseLock, context] { releaseLock(context); };
    options.endProcess = [&app](int code) {
        QMetaObject::invokeMethod(&app, [&app, code] { app.exit(code); }, Qt::QueuedConnection);
    };
    std::unique_ptr<CUpdateProgressWnd> window;
    options.makeWindow = [&window](CUpgradeMgr& mgr, const UpdateInfo& info) -> IUpdateWindowSink* {
        window = std::make_unique<CUpdateProgressWnd>(&mgr);
        window->SetUpdateInfo(info);
        if (!window->CreateWithShadow(nullptr, L"更新进度")) {
            window.reset();
            return nullptr;
        }
        window->CenterWindow();
        window->ShowWindow(true, true);
        return window.get();
    };
    int code = 0;
    {
        CUpgradeMgr mgr(std::move(options));
        mgr.Init(Util::StringEncoding::fromUtf8(folder));
        code = CUpdateProgressWnd::RunLoop();
    }
    // The controller's threads have ended. An applied archive ends the loop
    // with the window still open: it goes now, with its shadow, and their
    // deletions are delivered while the application object is there.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
