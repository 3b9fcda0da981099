// The main-window plug-in's entry points.
#include "CTvrMainWnd.h"
#include "PluginEntry.h"

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core)
{
    return CTvrMainWnd::Instance().Init(core);
}

extern "C" int Dll_Shutdown(void)
{
    CTvrMainWnd& plugin = CTvrMainWnd::Instance();
    plugin.UninitMainWndCore();
    plugin.UnregisterHandler();
    return 0;
}

extern "C" TVR_PLUGIN_EXPORT void TvrMainWnd_InstallParts(const MainWndParts* parts)
{
    if (parts)
        CTvrMainWnd::Instance().SetParts(*parts);
}
