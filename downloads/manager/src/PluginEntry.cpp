// Entry points of libTvrDownloadMgr.so.
#include "PluginEntry.h"

#include "TvrDownloadMgr.h"

namespace {
// The one service object of the process, destroyed when the library is unloaded.
CTvrDownloadMgr g_downloadMgr;
}  // namespace

extern "C" {

TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core) {
    if (!core)
        return -1;
    return g_downloadMgr.Startup(core);
}

TVR_PLUGIN_EXPORT int Dll_Shutdown(void) {
    return g_downloadMgr.Shutdown();
}

}  // extern "C"
