#pragma once
// CLogSetting: how a module learns whether it logs, at which level and into which
// file, from the host's log configuration "ILogConfig". The module then opens its
// log with Util::Log::initialize(0x88, level, key, path, nullptr).
#include <string>

#include "IAppCore.h"
#include "comm/CommExport.h"

class TVR_COMM_API CLogSetting {
public:
    // The core is not owned; it may be null (ShowLog then gives false).
    explicit CLogSetting(IAPP_interface::IAppCore* core);
    CLogSetting(const CLogSetting&) = default;
    CLogSetting& operator=(const CLogSetting&) = default;
    ~CLogSetting() = default;

    // True when the key's log is enabled: the level and the path
    // "<log folder><log file stem>(<key>).log" are then set. False, with both left
    // as they were, when there is no core, no "ILogConfig", or the key is not
    // enabled. Call it on the thread that sets the module up.
    bool ShowLog(std::wstring key);
    int GetLogLevel() const { return m_level; }
    std::wstring GetLogFilePath() const { return m_path; }

private:
    IAPP_interface::IAppCore* m_core;
    std::wstring m_path;  // empty until ShowLog succeeds
    int m_level = 7;
};
