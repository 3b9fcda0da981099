#pragma once
// CTrayManager: the tray plug-in's start-up and shut-down, holding its one
// tray icon service and its one event handler. The plug-in entry hands it the
// real tray; tests hand it a fake. User-interface thread only.
#include "IAppCore.h"
#include "TrayBackend.h"

#include <memory>

class CTrayIcon;
class CTrayIconCore;

class CTrayManager {
public:
    // Registers "call_tvrTrayManager", adds the icon with the tip "托瓦伦" and
    // registers the event handler at level 4. Failures are logged; the plug-in
    // starts anyway.
    static void Startup(IAPP_interface::IAppCore* core, std::unique_ptr<ITrayBackend> backend);
    // Unregisters the handler, closes the reminder and the toasts, removes the
    // icon, then releases the service (its hidden window, its menus and its
    // registration): no window of the plug-in outlives its code.
    static void Shutdown();

    static CTrayIcon* Icon();
    static CTrayIconCore* EventCore();
};
