#pragma once
// Log lines of the resource manager, under the category "TvrRcCore".
#include "util/Log.h"

#define RC_LOG_ERR TVR_LOG_ERR("TvrRcCore")
#define RC_LOG_WARN TVR_LOG_WARN("TvrRcCore")
#define RC_LOG_DEBUG TVR_LOG_DEBUG("TvrRcCore")
#define RC_LOG_TRACE TVR_LOG_TRACE("TvrRcCore")
