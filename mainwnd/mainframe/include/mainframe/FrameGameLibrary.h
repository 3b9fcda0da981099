#pragma once
// The plug-in's game library joined with the frame: the library's game manager
// with the frame's tiles (CGameTileFactory) and the frame's view of it
// (IFrameGameManager on the same object); the library's host reaches the
// service, and through it the real frame. MainWndParts::makeGameLibrary.
#include "library/GameLibrary.h"
#include "mainwnd/IGameLibrary.h"

#include <memory>

namespace MainFrame {
// User-interface thread. service answers the main-window service (any thread).
std::shared_ptr<IGameLibrary> MakeGameLibrary(mainwnd::MainWndService service);
}  // namespace MainFrame
