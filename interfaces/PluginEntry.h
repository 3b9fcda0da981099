#pragma once
// Entry points that every plug-in library exports, looked up by the
// application core's plug-in loader (IPluginMagr) with dlsym. A plug-in
// includes this header in the file that defines them, so that they get C
// linkage and default visibility.

#include "IAppCore.h"

#define TVR_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
// Runs on the thread that loads the plug-in. Registers the plug-in's services
// and event handlers with the core. 0 when the plug-in started; anything else
// makes the loader call Dll_Shutdown and unload the library at once. A null
// core gives -1.
typedef int (*PFN_Dll_Startup)(IAPP_interface::IAppCore* core);
// Runs on the thread that unloads the plug-in, newest plug-in first, while the
// plug-ins loaded before it are still there. Unregisters what Dll_Startup
// registered. The result is not used.
typedef int (*PFN_Dll_Shutdown)(void);

TVR_PLUGIN_EXPORT int Dll_Startup(IAPP_interface::IAppCore* core);
TVR_PLUGIN_EXPORT int Dll_Shutdown(void);
}
