// Entry of the tray plug-in TvrTrayManager: the service "call_tvrTrayManager"
// and the event handler at level 4.
#include "PluginEntry.h"

#include "TrayManager.h"

extern "C" {

TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core) return -1;
    CTrayManager::Startup(core, CreateQtTrayBackend());
    return 0;
}

TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    CTrayManager::Shutdown();
    return 0;
}

}  // extern "C"
