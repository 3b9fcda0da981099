#pragma once
// The one place where the main window's three libraries meet: the core (the
// service), the game library and the main frame never include one another;
// the plug-in's entry makes them here and hands each the others' interfaces.
#include "mainwnd/IGameLibrary.h"
#include "mainwnd/IMainWndCore.h"
#include "mainwnd/MainWndParts.h"

#include <memory>

namespace MainFrame {
// The plug-in's game library joined with the frame: the library's game manager
// (CFrameGameManager, also the frame's IFrameGameManager) with the frame's
// tiles over one context whose frame is the service's frame window at each
// use, and the library's host on the same service. User-interface thread;
// service answers the main-window service (any thread).
std::shared_ptr<IGameLibrary> MakeGameLibrary(mainwnd::MainWndService service);
}  // namespace MainFrame

namespace mainwnd {
// Fills the parts the plug-in brings itself where parts has none: the game
// library above and the real main frame, both on the service that service()
// answers at each use.
void InstallPluginParts(MainWndParts& parts, MainWndService service);
}  // namespace mainwnd
