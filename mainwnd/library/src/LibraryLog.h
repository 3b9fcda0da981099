#pragma once
// The game library logs under the main window's category.
#include "util/Log.h"

#define LIB_LOG(level) TVR_LOG(level, "TVRMainWnd")
