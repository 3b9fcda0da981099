// Entry points of the chat plug-in.
#include "IMManager.h"
#include "PluginEntry.h"

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core) { return CIMManager::Instance().Startup(core); }

extern "C" int Dll_Shutdown(void) { return CIMManager::Instance().Shutdown(); }
