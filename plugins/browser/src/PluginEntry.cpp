// Entry points of libTvrChromeWnd.so.
#include "PluginEntry.h"

#include "BrowserService.h"
#include "comm/LogSetting.h"
#include "util/Log.h"

#include <memory>

namespace {
// The one service object of the process, from Dll_Startup to Dll_Shutdown.
std::unique_ptr<TvrChromeWnd::BrowserService> g_browserMgr;
}  // namespace

extern "C" {

TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core)
        return -1;
    CLogSetting setting(core);
    if (setting.ShowLog(L"TvrChromeWnd"))
        Util::Log::initialize(0x88, static_cast<Util::Log::Level>(setting.GetLogLevel()), "TvrChromeWnd",
                              setting.GetLogFilePath(), nullptr);
    g_browserMgr = std::make_unique<TvrChromeWnd::BrowserService>();
    return g_browserMgr->Startup(core);
}

TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    g_browserMgr.reset();
    return 0;
}

}  // extern "C"
