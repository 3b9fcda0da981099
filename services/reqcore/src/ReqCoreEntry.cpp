// Entry points of libTvrRequestCore.so. The host loads it second, right after the
// main core, and unloads it after the network plug-in, so its Dll_Shutdown stops
// the shared service object's engine last.
#include <memory>
#include <new>

#include "CReqCoreImpl.h"
#include "PluginEntry.h"
#include "util/Log.h"

namespace {

// The one plug-in object; user-interface thread only.
std::unique_ptr<CReqCoreImpl> g_reqCore;

}  // namespace

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core)
{
    if (core == nullptr)
        return -1;
    if (g_reqCore)
        return 0;
    try {
        g_reqCore = std::make_unique<CReqCoreImpl>(core);
    } catch (const std::bad_alloc&) {
        TVR_LOG_ERR("TvrReqCore") << "Dll_Startup | no memory for the request core";
        return -1;
    }
    // Without the event manager the plug-in still serves its requests; it just
    // hears no events.
    if (g_reqCore->Init() != 0)
        TVR_LOG_WARN("TvrReqCore") << "Dll_Startup | the event handler is not registered";
    return 0;
}

extern "C" int Dll_Shutdown(void)
{
    if (g_reqCore) {
        g_reqCore->Uninit();
        g_reqCore.reset();
    }
    return 0;
}
