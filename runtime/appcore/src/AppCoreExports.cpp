#include "appcore/AppCoreExports.h"

#include "AppCoreImpl.h"

namespace {
// Built when the library is loaded, before any caller can reach it, and
// destroyed when the library is unloaded.
IAPP_interface::CAppCoreImpl g_appCore;
}  // namespace

extern "C" IAPP_interface::IAppCore* Instance_CreateIAppCore(void)
{
    return &g_appCore;
}

extern "C" void Instance_DestroyIAppCore(void)
{
    g_appCore.Shutdown();
}
