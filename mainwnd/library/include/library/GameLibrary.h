#pragma once
// The game library inside the main-window plug-in: the host through which it
// reaches the main-window service. The plug-in's wiring joins the library's
// game manager (CFrameGameManager) with this host and the frame's tiles.
#include "mainwnd/IGameHost.h"
#include "mainwnd/IMainWndCore.h"

#include <memory>

namespace mainwnd {
// The plug-in's host: reaches the service at each use and runs work of other
// threads on the user-interface thread through a hidden window of the kit.
// Made on the user-interface thread.
std::unique_ptr<IGameHost> MakeGameHost(MainWndService service);
}  // namespace mainwnd
