#pragma once
// The frame as the game library's tiles use it (IGameFrame): the service's
// frame window at each use, since the window is made after the library and
// goes before it at exit. Its requests go through the library's host, which
// posts them to the frame from any thread. The plug-in's wiring gives it to
// the tiles (GameTileContext::frame).
#include "mainwnd/FrameGameLink.h"
#include "mainwnd/IGameHost.h"
#include "mainwnd/IMainWndCore.h"

#include <memory>

namespace MainFrame {
// User-interface thread. service answers the main-window service (any thread);
// host must outlive the result.
std::unique_ptr<IGameFrame> MakeGameFrame(mainwnd::MainWndService service, IGameHost& host);
}  // namespace MainFrame
