// Entry of the login plug-in TvrLoginWnd: the service "call_tvrloginwnd" and
// its event handler (level 3). The service object lives until the library is
// unloaded; Dll_Shutdown only unsubscribes it.
#include "PluginEntry.h"

#include "LoginWndCore.h"

#include <memory>

namespace {

// Loader's thread (the user-interface thread) only.
std::unique_ptr<CLoginWndCore> g_loginCore;

}  // namespace

extern "C" {

TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core) return -1;
    g_loginCore = std::make_unique<CLoginWndCore>(core);
    g_loginCore->Init();
    return 0;
}

TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    if (g_loginCore) g_loginCore->Uninit();
    return 0;
}

}  // extern "C"
