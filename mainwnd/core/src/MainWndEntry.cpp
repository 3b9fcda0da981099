// The main-window plug-in's entry points.
#include "CTvrMainWnd.h"
#include "PluginEntry.h"
#include "mainframe/FrameGameLibrary.h"
#include "mainframe/MainFrame.h"

extern "C" int Dll_Startup(IAPP_interface::IAppCore* core)
{
    CTvrMainWnd& plugin = CTvrMainWnd::Instance();
    // The plug-in's own game library, with the frame's tiles, unless the
    // installed parts bring one.
    if (!plugin.Parts().makeGameLibrary) {
        MainWndParts parts = plugin.Parts();
        parts.makeGameLibrary = [] { return MainFrame::MakeGameLibrary([] { return CTvrMainWnd::Instance().MainWndCore(); }); };
        plugin.SetParts(parts);
    }
    if (!plugin.Parts().makeFrame) {
        // The real main frame, unless the parts installed before start-up bring their own.
        MainWndParts parts = plugin.Parts();
        MainFrame::Install(parts, [] { return CTvrMainWnd::Instance().MainWndCore().get(); });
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
