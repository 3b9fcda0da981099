#include "mainwnd/MainWndParts.h"

#include "CMainWndCore.h"
#include "CTvrMainWnd.h"
#include "DelayedSteps.h"
#include "ISettingWnd.h"
#include "mainwnd/MainWndShared.h"
#include "configure/LocalConfigure.h"
#include "netwatch/ConnectivityCheck.h"

#include <ctime>

MainWndParts MainWndParts::WithDefaults(MainWndParts parts)
{
    // The frame and the game library come from their own libraries; without
    // them the service skips their steps. The collector reads this machine.
    if (!parts.makeLocalConfigure) {
        parts.makeLocalConfigure = [] {
            LocalConfigureSources sources;
            // The signed-in user's download folder, asked of the plug-in's service
            // and the settings plug-in at each measurement.
            sources.downloadFolder = [] {
                CTvrMainWnd& plugin = CTvrMainWnd::Instance();
                const auto core = plugin.MainWndCore();
                if (!core || !core->IsLogin())
                    return std::wstring();
                auto* settings = mainwnd::LookUp<ISettingWnd>(plugin.AppCore(), TvrSettingWnd::kServiceName);
                return settings ? settings->GetDownloadPath() : std::wstring();
            };
            return std::make_shared<CLocalConfigure>(std::move(sources));
        };
    }
    if (!parts.isNetworkAlive)
        parts.isNetworkAlive = [] { return Util::ConnectivityCheck::hasDefaultRoute(); };
    if (!parts.now)
        parts.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!parts.singleShot) {
        // Shared by every copy of these parts: the service's and the plug-in's.
        auto steps = std::make_shared<DelayedSteps>();
        parts.singleShot = [steps](int ms, std::function<void()> step) { steps->Run(ms, std::move(step)); };
        parts.cancelDelayedSteps = [steps] { steps->CancelAll(); };
    }
    if (!parts.cancelDelayedSteps)
        parts.cancelDelayedSteps = [] {};
    if (parts.heartbeatPeriodMs == 0)
        parts.heartbeatPeriodMs = 30000;
    return parts;
}
