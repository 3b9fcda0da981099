// Entry points of libTvrMainCore.so, the manifest's first plug-in.
#include "AppMainCore.h"
#include "PluginEntry.h"

#include <memory>

namespace {
// The plug-in's one manager object, from Dll_Startup to Dll_Shutdown.
std::unique_ptr<CAppMainCore> g_mainCore;
}

extern "C" TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core)
        return -1;
    if (g_mainCore)
        return 0;
    auto mainCore = std::make_unique<CAppMainCore>();
    if (mainCore->Startup(core) != 0)
        return -1;
    g_mainCore = std::move(mainCore);
    return 0;
}

extern "C" TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    if (g_mainCore)
        g_mainCore->Shutdown();
    g_mainCore.reset();
    return 0;
}
