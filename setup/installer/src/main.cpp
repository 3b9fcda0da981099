// tvr_main_setup.run: the self-extracting installer. Without switches it shows
// its window; with its silent switch ("-Kelvane-mode") it installs without any
// window or input and exits 0 when the client is installed, 1 otherwise. One
// installer runs at a time per user: a second start brings the first one's
// window forward through the per-user instance channel and ends.
#include "InstallRules.h"
#include "SetupWindow.h"
#include "SilentInstall.h"
#include "desktop/QtTranslations.h"
#include "process/InheritedSignals.h"
#include "process/InstanceChannelClient.h"
#include "process/InstanceChannelServer.h"
#include "process/NamedLock.h"
#include "setup/FreshStaging.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef TVR_PUBLISHER
#define TVR_PUBLISHER "Tolvaren"
#endif

namespace {

constexpr const char* kInstanceChannel = "tvr_main_setup";
constexpr const char* kAnotherInstaller = "another installer runs for this user; nothing is installed";

std::string TempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// What the window and the silent run are both told: the installer file that
// is running, where its parts are unpacked, its version and its publisher.
template <class Options>
Options ForThisInstaller() {
    Options options;
    options.self = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetExePath());
    options.tempRoot = TempRoot();
    options.version = TVR_VERSION_STRING;
    options.publisher = TVR_PUBLISHER;
    return options;
}

int RunWindow(int argc, char** argv) {
    // Without a display (and no Qt platform chosen) there is no window to show:
    // say so instead of letting Qt abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "tvr_main_setup: no display for the window; run it with %s to install without one\n",
                     installer::kSilentSwitch);
        return 1;
    }
    QApplication app(argc, argv);
    Platform::LoadQtTranslations(app);
    installer::SetupWindow window(ForThisInstaller<installer::SetupWindowOptions>());
    QObject::connect(&window, &installer::SetupWindow::ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    // A second start asks this one to come forward (the handler runs on the
    // channel's thread; the window is raised on its own).
    QPointer<installer::SetupWindow> target(&window);
    Platform::InstanceChannelServer channel(kInstanceChannel, [target](const std::string&) {
        return QMetaObject::invokeMethod(
            target.data(),
            [target] {
                if (!target)
                    return;
                target->showNormal();
                target->raise();
                target->activateWindow();
            },
            Qt::QueuedConnection);
    });
    channel.Start();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    if (!window.Initialise())
        return 0;
    if (window.view() == installer::SetupWindow::View::Ended)
        return 0;
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    Platform::InheritedSignals::ResetAtStart();
    std::unique_ptr<Platform::NamedLock> lock;
    const bool silent = installer::HasSilentSwitch(argc, argv);
    if (Platform::NamedLock::TryAcquire("托瓦伦安装程序", lock) == Platform::NamedLock::Result::HeldElsewhere) {
        if (!silent) {
            Platform::InstanceChannelClient::Send(kInstanceChannel, "", 3000);
            return 1;
        }
        // A silent run has no window to bring forward: whoever started it
        // reads why nothing was installed here and in the log.
        std::fprintf(stderr, "tvr_main_setup: %s\n", kAnotherInstaller);
        TVR_LOG_WARN("Setup") << "main | " << kAnotherInstaller;
        return 1;
    }
    // What a killed installer left beside its software folder goes first.
    setup::FreshStaging::RemoveLeft();
    if (!silent)
        return RunWindow(argc, argv);
    const auto options = ForThisInstaller<installer::SilentOptions>();
    std::string why;
    const int code = installer::SilentInstall(options, &why);
    if (code != 0)
        std::fprintf(stderr, "tvr_main_setup: %s\n", why.c_str());
    return code;
}
