/*
 * Looks up the module key in the host's ILogConfig and, when it is enabled, stores its level and
 * builds the log path.
 */
#include "comm/LogSetting.h"

#include <utility>

#include "ILogConfig.h"
#include "util/FilePath.h"

CLogSetting::CLogSetting(IAPP_interface::IAppCore* core) : m_core(core) {}

bool CLogSetting::ShowLog(std::wstring key) {
    if (!m_core)
        return false;
    void* found = nullptr;
    // A non-zero result and a null pointer both mean the host offers no log configuration.
    if (m_core->QueryInterface(L"ILogConfig", &found) != 0 || !found)
        return false;
    const LogConfigEntry entry = static_cast<ILogConfig*>(found)->GetLogConfig(key);
    if (!entry.enabled)
        return false;
    m_level = entry.level;
    m_path = Util::FilePathUtil::GetAppDataLogPath() + Util::FilePathUtil::GetAppLogFileName() + L"(" +
             key + L").log";
    return true;
}
