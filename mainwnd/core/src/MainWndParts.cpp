#include "mainwnd/MainWndParts.h"

#include "MainWndShared.h"
#include "netwatch/ConnectivityCheck.h"

#include <QCoreApplication>
#include <QTimer>

#include <ctime>

MainWndParts MainWndParts::WithDefaults(MainWndParts parts)
{
    // The frame, the game library and the collector come from their own
    // libraries; without them the service skips their steps.
    if (!parts.isNetworkAlive)
        parts.isNetworkAlive = [] { return Util::ConnectivityCheck::hasDefaultRoute(); };
    if (!parts.now)
        parts.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!parts.singleShot) {
        parts.singleShot = [](int ms, std::function<void()> step) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) {
                MW_LOG(Util::Log::Warning) << "MainWndParts | no event loop; a delayed step runs at once.";
                step();
                return;
            }
            QTimer::singleShot(ms, app, std::move(step));
        };
    }
    if (parts.heartbeatPeriodMs == 0)
        parts.heartbeatPeriodMs = 30000;
    return parts;
}
