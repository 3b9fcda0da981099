#pragma once
// The host's log configuration, registered as "ILogConfig": the log, logkey and
// loglevel values of the plug-in manifest, by module key. A module reads it once,
// through its CLogSetting, when it sets itself up.
#include <string>

// One module's log setting.
struct LogConfigEntry {
    bool enabled = false;
    int level = 7;  // Util::Log level: 3 errors, 4 warnings, 6 information, 7 debugging, 8 tracing
};

class ILogConfig {
public:
    // The entry of the key (exact, case-sensitive); disabled with level 7 when the
    // key has none.
    virtual LogConfigEntry GetLogConfig(std::wstring key) = 0;
    // Stores the entry only when the key has none: the first setting of a key wins.
    virtual void SetLogConfig(std::wstring key, bool enabled, int level) = 0;

protected:
    // Not deleted through the interface: the host owns its configuration object.
    ~ILogConfig() = default;
};
