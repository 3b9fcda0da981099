// The main-window plug-in's entry points.
#include "CMainWndCore.h"
#include "CTvrMainWnd.h"
#include "MainWndWiring.h"
#include "PluginEntry.h"

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core)
{
    CTvrMainWnd& plugin = CTvrMainWnd::Instance();
    // The plug-in's own game library, with the frame's tiles, and the real main
    // frame, unless the parts installed before start-up bring their own.
    MainWndParts parts = plugin.Parts();
    mainwnd::InstallPluginParts(parts, [] { return boost::shared_ptr<IMainWndCore>(CTvrMainWnd::Instance().MainWndCore()); });
    plugin.SetParts(parts);
    return plugin.Init(core);
}

extern "C" int Dll_Shutdown(void)
{
    CTvrMainWnd& plugin = CTvrMainWnd::Instance();
    plugin.UninitMainWndCore();
    plugin.UnregisterHandler();
    // The steps waiting on a delay are this library's code.
    plugin.Parts().cancelDelayedSteps();
    return 0;
}

extern "C" TVR_PLUGIN_EXPORT void TvrMainWnd_InstallParts(const MainWndParts* parts)
{
    if (parts)
        CTvrMainWnd::Instance().SetParts(*parts);
}
