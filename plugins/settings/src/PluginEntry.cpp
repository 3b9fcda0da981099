// Entry of the settings plug-in TvrSettingWnd: the service
// "call_tvrsettingwnd". Its registration stays until the application core
// drops it at shut-down.
#include "PluginEntry.h"

#include "SettingWndCore.h"
#include "host/TVRActionReport.h"
#include "util/Log.h"

#include <memory>

namespace {

// Loader's thread (the user-interface thread) only.
std::shared_ptr<CSettingWndCore> g_settingCore;

}  // namespace

extern "C" {

TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core) return -1;
    g_settingCore = std::make_shared<CSettingWndCore>(core);
    core->RegisterInterface(TvrSettingWnd::kServiceName, static_cast<ISettingWnd*>(g_settingCore.get()));
    // No saved user: the first start after installation.
    if (!g_settingCore->Config().LoadUserSetting()) CTVRReportHelper(ACT_CLIENT_INS, core);
    return 0;
}

TVR_PLUGIN_EXPORT int Dll_Shutdown(void) { return 0; }

}  // extern "C"
