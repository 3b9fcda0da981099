#pragma once
// Frame requests the game library posts, besides those of MainFrameMessages.h.
// Game ids travel whole (64 bits) in wParam or lParam.
#include "mainwnd/MainFrameMessages.h"
