// The main-window plug-in's entry points.
#include "CTvrMainWnd.h"
#include "PluginEntry.h"
#include "library/GameLibrary.h"

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core)
{
    CTvrMainWnd& plugin = CTvrMainWnd::Instance();
    // The plug-in's own game library unless the installed parts bring one.
    if (!plugin.Parts().makeGameLibrary) {
        MainWndParts parts = plugin.Parts();
        parts.makeGameLibrary = &mainwnd::MakeGameLibrary;
        plugin.SetParts(parts);
    }
    return plugin.Init(core);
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
