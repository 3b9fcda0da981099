#pragma once
// The game library inside the main-window plug-in: the host through which it
// reaches the main-window service. The plug-in's game library (the manager with
// the frame's tiles) is made where the frame and the library meet
// (mainframe/FrameGameLibrary.h).
#include "library/IGameHost.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>

class CMainWndCore;

namespace mainwnd {
// The main-window service the library works for; null once it is gone. Called
// from any thread, so it must hand out its own reference.
using MainWndService = std::function<boost::shared_ptr<CMainWndCore>()>;

// The plug-in's host: reaches the service at each use and runs work of other
// threads on the user-interface thread through a hidden window of the kit.
// Made on the user-interface thread.
std::unique_ptr<IGameHost> MakeGameHost(MainWndService service);
}  // namespace mainwnd
