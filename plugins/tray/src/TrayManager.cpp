/*
 * Starts and stops the tray plug-in from one process-wide state: the core, the icon service and
 * the event handler. Startup makes and starts the icon before the handler, so the handler's work
 * finds the tray service. Shutdown stops the handler first, so no queued work reaches an icon or
 * toast that is gone.
 */
#include "TrayManager.h"

#include "TipsWnd.h"
#include "TrayIcon.h"
#include "TrayIconCore.h"
#include "util/Log.h"

namespace {

constexpr const char* kLog = "TRAYMANAGER";

// User-interface thread only.
struct TrayState {
    IAPP_interface::IAppCore* core = nullptr;
    std::shared_ptr<CTrayIcon> icon;
    std::shared_ptr<CTrayIconCore> eventCore;
};

// Made on first use and lasts for the process; Shutdown only empties it.
TrayState& State() {
    static TrayState state;
    return state;
}

}  // namespace

void CTrayManager::Startup(IAPP_interface::IAppCore* core, std::unique_ptr<ITrayBackend> backend) {
    TrayState& s = State();
    s.core = core;
    s.icon = std::make_shared<CTrayIcon>(core, std::move(backend));
    // Start registers the service before AddIcon, because AddIcon and SetTip do nothing useful
    // without the hidden window and registration.
    s.icon->Start();
    if (!s.icon->AddIcon()) TVR_LOG_WARN(kLog) << "CTrayManager::Init | the tray icon could not be added.";
    s.icon->SetTip(L"托瓦伦");
    s.eventCore = std::make_shared<CTrayIconCore>(core);
    if (!s.eventCore->Register()) TVR_LOG_ERR(kLog) << "CTrayManager::Init | the event handler is not registered.";
    TVR_LOG_DEBUG(kLog) << "CTrayManager::Init | begin TRAYMANAGER.";
}

void CTrayManager::Shutdown() {
    TrayState& s = State();
    if (s.eventCore) s.eventCore->Shutdown();
    if (s.icon) s.icon->RemoveIcon();
    // Toasts are closed before the icon service is released.
    CTipsWnd::CloseAll();
    s.eventCore.reset();
    s.icon.reset();
    s.core = nullptr;
}

CTrayIcon* CTrayManager::Icon() { return State().icon.get(); }
CTrayIconCore* CTrayManager::EventCore() { return State().eventCore.get(); }
