// TVR: the program the user starts. It loads the application core, makes sure
// only one instance runs for the user, registers the log configuration, runs the
// start-up version check, sets up the window kit's resources, loads the plug-ins
// of the manifest, opens the main window, installs crash reporting, runs the
// message loop and shuts everything down in reverse order. Its exit code tells
// how it ended:
//   1  the core library is missing or gives no core; another instance runs; the
//      manifest cannot be read; a listed plug-in failed to load; the program
//      folder was put back under it and it could not start itself again;
//   0  the version check hands over to the updater or an updater runs; a
//      set-up program is changing the installation;
//   otherwise the message loop's result (0 after message 100).
#include "CoreHolder.h"
#include "ExitSignals.h"
#include "FrameShownNote.h"
#include "GraphicsDriverPin.h"
#include "HandOverReceiver.h"
#include "ITvrMainWnd.h"
#include "LogConfig.h"
#include "MainFrameHandOver.h"
#include "MessageLoop.h"
#include "PluginManifest.h"
#include "UpdateMgr.h"
#include "UpdateNoticeBox.h"
#include "comm/LogSetting.h"
#include "crash/CrashHandler.h"
#include "desktop/QtTranslations.h"
#include "duilib/UIManager.h"
#include "host/TVRActionReport.h"
#include "process/InheritedSignals.h"
#include "process/InstanceChannelClient.h"
#include "process/NamedLock.h"
#include "setup/StartRecovery.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <QApplication>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

constexpr const char* kLog = "TVR";
// The single-instance lock and socket, per user.
constexpr const char* kInstanceName = "c24c40f5-aa45-4c85-a656-1fedcef9aa7c";
// How long a second instance waits for the running client to take its command line.
constexpr int kHandOverWaitMs = 30000;

// The command line as one text (arguments after the program's name), the way the
// main window reads its switches: arguments joined by blanks, an argument with a
// blank or a quote in double quotes with its quotes escaped.
std::wstring CommandLineText(int argc, char** argv) {
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = Util::StringEncoding::mbcsToUnicode(argv[i]);
        if (!line.empty())
            line += L' ';
        if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        line += L'"';
        for (const wchar_t c : arg) {
            if (c == L'"')
                line += L'\\';
            line += c;
        }
        line += L'"';
    }
    return line;
}

void InitHostLog(IAPP_interface::IAppCore* core) {
    CLogSetting setting(core);
    if (setting.ShowLog(L"Tvr"))
        Util::Log::initialize(0x88, static_cast<Util::Log::Level>(setting.GetLogLevel()), "Tvr",
                              setting.GetLogFilePath(), nullptr);
    TVR_LOG_DEBUG(kLog) << "wWinMain | begin tvr.";
}

void InstallCrashReporting() {
    Util::UtilVersion version;
    version.Read();
    Platform::CrashSettings settings;
    settings.applicationName = "Tolvaren";
    settings.version = Util::StringEncoding::toUtf8(version.GetVersionString());
    settings.contact = Util::Settings::Get("CrashReportAddress");
    settings.reportFolder = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataCrashPath());
    std::string why;
    // Without crash reports the client still works; the failure is only logged.
    if (!Platform::CrashHandler::Install(settings, why))
        TVR_LOG_ERR(kLog) << "wWinMain | crash reporting not installed: " << why.c_str();
}

// The second instance: hands the command line to the running client (which
// restores its main window) and ends.
void HandOverToRunningClient(const std::wstring& commandLine) {
    using Result = Platform::InstanceChannelClient::Result;
    const std::string text = Util::StringEncoding::toUtf8(commandLine);
    const Result r = Platform::InstanceChannelClient::Send(kInstanceName, text, kHandOverWaitMs);
    // The second instance has no log of its own yet: the terminal is where the
    // user who started it looks.
    switch (r) {
    case Result::Delivered:
    case Result::NotTaken:
        break;
    case Result::TimedOut:
        std::fprintf(stderr, "TVR: the running client did not answer within %d ms\n", kHandOverWaitMs);
        break;
    case Result::NoInstance:
        std::fprintf(stderr, "TVR: the running client does not serve its hand-over channel\n");
        break;
    case Result::Failed:
        // Also what the channel says for a command line over its cap (64 KiB).
        std::fprintf(stderr, "TVR: the command line (%zu bytes) was not handed over: over the channel's cap of "
                             "65536 bytes, or the channel broke off\n", text.size());
        break;
    }
    if (r != Result::Delivered && r != Result::NotTaken)
        TVR_LOG_ERR(kLog) << "wWinMain | command line of " << text.size() << " bytes not handed over ("
                          << static_cast<int>(r) << ")";
}

int RunHost(int argc, char** argv) {
    const std::wstring commandLine = CommandLineText(argc, argv);

    // Before the core and the plug-ins are loaded from the program folder: an
    // update that a killed set-up program left behind is finished or undone.
    const std::string self = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    std::string recovery;
    // Each line goes to the terminal and to the log: the log opens only once
    // the core is loaded, and keeps the lines until then (a client that ends
    // first writes them to its default log file as it ends).
    const setup::StartVerdict verdict = setup::RecoverAtStart(self, &recovery);
    if (verdict == setup::StartVerdict::Busy) {
        std::fprintf(stderr, "TVR: %s; not started\n", recovery.c_str());
        TVR_LOG_WARN(kLog) << "wWinMain | " << recovery << "; not started";
        return 0;
    }
    if (verdict == setup::StartVerdict::StartAgain) {
        setup::StartAgain(self, argv, &recovery);
        // Still here: the program folder was put back under this process, which
        // would run this build's program with the other build's libraries.
        std::fprintf(stderr, "TVR: %s; not started\n", recovery.c_str());
        TVR_LOG_ERR(kLog) << "wWinMain | " << recovery << "; not started";
        return 1;
    }
    if (!recovery.empty()) {
        std::fprintf(stderr, "TVR: %s\n", recovery.c_str());
        TVR_LOG_WARN(kLog) << "wWinMain | " << recovery;
    }

    CCoreHolder core;
    if (core.Load(Util::FilePathUtil::GetExeDirFilePath(L"libTvrAppCore.so")) != CCoreHolder::LoadResult::Loaded) {
        std::fprintf(stderr, "TVR: %s\n", core.error().c_str());
        return 1;
    }

    std::unique_ptr<Platform::NamedLock> instanceLock;
    switch (Platform::NamedLock::TryAcquire(kInstanceName, instanceLock)) {
    case Platform::NamedLock::Result::Acquired:
        break;
    case Platform::NamedLock::Result::HeldElsewhere:
        HandOverToRunningClient(commandLine);
        core.Release();
        return 1;
    case Platform::NamedLock::Result::Failed:
        // The private runtime folder is unusable (not ours, not a folder): run
        // without the single-instance guard rather than not at all.
        TVR_LOG_ERR(kLog) << "wWinMain | no single-instance lock; the runtime folder is unusable.";
        break;
    }
    ExitSignals::Install();

    static CLogConfig logConfig;
    logConfig.Register(core.core());

    // A close request during the check ends the check and the client at once.
    const bool handedOver = CheckUpdateOnStart(core.core(), ExitSignals::RequestFd());
    if (handedOver || ExitSignals::Requested()) {
        if (!handedOver)
            TVR_LOG_INFO(kLog) << "wWinMain | close request during the start-up; exiting.";
        logConfig.Unregister();
        core.Release();
        return 0;
    }

    int exitCode = 1;
    {
        // The browser engine renders through the toolkit's shared OpenGL
        // context. It is not asked of the application object (which would load
        // the OpenGL driver before the frame's first paint): the browser
        // plug-in makes it before it loads the engine, with the first browser
        // window, once the main frame is on the screen.
        QApplication app(argc, argv);
        Platform::LoadQtTranslations(app);
        // The window kit's resources, shared by every module's windows: the skin
        // folder and its archive, read on demand.
        DuiLib::CPaintManagerUI::SetInstance(::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD));
        DuiLib::CPaintManagerUI::SetResourcePath(Util::FilePathUtil::GetSkinPath().c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui", false);

        CHandOverReceiver handOver(kInstanceName);
        if (instanceLock)
            handOver.Start();

        CPluginManifest manifest(core.core());
        std::vector<PluginManifestItem> items;
        if (!manifest.ReadPluginManifest(Util::FilePathUtil::GetExeDirFilePath(L"TvrPlugin.xml"), items)) {
            std::fprintf(stderr, "TVR: %s\n", manifest.lastError().c_str());
            handOver.Stop();
            logConfig.Unregister();
            core.Release();
            return 1;
        }
        InitHostLog(core.core());

        bool failed = false;
        for (const PluginManifestItem& item : items) {
            const std::wstring path = Util::FilePathUtil::GetExeDirFilePath(item.path);
            if (manifest.LoadManifestPlugin(path) != 0) {
                TVR_LOG_ERR(kLog) << "wWinMain | cannot load the plug-in " << item.name << " (" << path << ")";
                failed = true;
            }
        }
        if (failed) {
            handOver.Stop();
            logConfig.Unregister();
            core.Release();
            return 1;
        }
        TVR_LOG_DEBUG(kLog) << "wWinMain | plug-ins loaded.";

        CTVRReportHelper startReport(ACT_CLIENT_STP, core.core());
        CUpdateMgr::Instance().SendPendingReport(core.core());

        // A close request is served from here on, also inside a modal box the
        // main window shows while it is made.
        ExitSignals::Arm(core.core());
        void* mainWnd = nullptr;
        if (core.core()->QueryInterface(L"core_TvrMainWnd", &mainWnd) == 0 && mainWnd)
            static_cast<ITvrMainWnd*>(mainWnd)->CreateMainWnd(commandLine);
        FrameShownNote::Watch(TvrHandOver::kMainFrameClass);
        if (!CUpdateMgr::Instance().Notice().empty())
            UpdateNoticeBox::Show(CUpdateMgr::Instance().Notice());

        InstallCrashReporting();

        exitCode = RunMessageLoop(core.core());
        TVR_LOG_DEBUG(kLog) << "wWinMain | message loop ended with " << exitCode;

        // Objects the last messages deleted go while their plug-ins are loaded.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ExitSignals::Disarm();
        handOver.Stop();
        logConfig.Unregister();
        Platform::CrashHandler::Uninstall();
        // The plug-ins go while the application object (their windows' and
        // timers' owner) still exists; the browser engine closes its OpenGL
        // driver as it goes.
        GraphicsDriverPin::KeepLoaded();
        core.Release();
        // The OpenGL driver goes with the application object's window-system
        // connection, leaving what it never frees to no module.
        GraphicsDriverPin::KeepLoaded();
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Platform::InheritedSignals::ResetAtStart();
    const int code = RunHost(argc, argv);
    ExitSignals::EndBegins();
    return code;
}
