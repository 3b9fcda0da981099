#pragma once
// Log lines of the download core, under the category "DLTaskManger".
#include "util/Log.h"

#define DL_LOG_ERR TVR_LOG_ERR("DLTaskManger")
#define DL_LOG_WARN TVR_LOG_WARN("DLTaskManger")
#define DL_LOG_INFO TVR_LOG_INFO("DLTaskManger")
#define DL_LOG_DEBUG TVR_LOG_DEBUG("DLTaskManger")
#define DL_LOG_TRACE TVR_LOG_TRACE("DLTaskManger")
