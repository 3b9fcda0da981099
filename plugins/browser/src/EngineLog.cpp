#include "EngineLog.h"

#include "util/Log.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace TvrChromeWnd {
namespace {

constexpr const char* kLog = "TvrChromeWnd";

// Set once, on the user-interface thread, before the handler below can run.
QtMessageHandler g_previous = nullptr;
// Set and cleared on the user-interface thread; read by the handler on any thread.
std::atomic<bool> g_starting{false};

// The engine's messages: its own categories, and the one line it writes
// without a category when the sandbox is off (QTWEBENGINE_DISABLE_SANDBOX).
bool FromTheEngine(const char* category, const QString& message) {
    return qstrncmp(category, "qt.webengine", 12) == 0 ||
           (qstrcmp(category, "default") == 0 && message == QLatin1String("Sandboxing disabled by user."));
}

void EngineMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = context.category ? context.category : "";
    if (!g_starting.load() && !FromTheEngine(category, message)) {
        if (g_previous)
            g_previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    const std::string text = message.toStdString();
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        TVR_LOG_WARN(kLog) << "engine | " << category << ": " << text;
    else
        TVR_LOG_INFO(kLog) << "engine | " << category << ": " << text;
}

}  // namespace

void SetEngineStarting(bool starting) { g_starting.store(starting); }

void RouteEngineLog() {
    static bool routed = false;
    if (routed)
        return;
    routed = true;
    g_previous = qInstallMessageHandler(EngineMessageHandler);
    // A level the user chose in QTWEBENGINE_CHROMIUM_FLAGS stays.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        flags = (flags.isEmpty() ? QByteArray() : flags + ' ') + "--log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

}  // namespace TvrChromeWnd
