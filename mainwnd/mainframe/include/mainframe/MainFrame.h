#pragma once
// The main frame as the main-window service sees it (IMainFrame), and its
// installation into the service's parts.
#include "mainframe/MainFrameDialogs.h"
#include "mainwnd/MainWndParts.h"

#include <functional>

class IMainWndCore;

namespace MainFrame {
// Fills parts.makeFrame with the real frame; service() answers the service the
// frame works for (called when a frame is made).
void Install(MainWndParts& parts, std::function<IMainWndCore*()> service, FrameDialogFactories dialogs = {});
}  // namespace MainFrame
