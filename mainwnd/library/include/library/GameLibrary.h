#pragma once
// The game library of the main-window plug-in: MainWndParts::makeGameLibrary.
// The library reaches the main-window service through the plug-in's object and
// posts its user-interface work through a hidden window of the kit.
#include "mainwnd/IGameLibrary.h"

#include <memory>

namespace mainwnd {
// User-interface thread.
std::shared_ptr<IGameLibrary> MakeGameLibrary();
}  // namespace mainwnd
