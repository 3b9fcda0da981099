#pragma once
// The host's log configuration, served to every module as "ILogConfig": the
// log, logkey and loglevel values of the plug-in manifest by module key.
//
// Thread contract: no lock. It is written only while the manifest is read on the
// main thread, before any plug-in is loaded, and only read afterwards.
#include "IAppCore.h"
#include "ILogConfig.h"

#include <map>
#include <string>

class CLogConfig : public ILogConfig {
public:
    CLogConfig() = default;
    CLogConfig(const CLogConfig&) = delete;
    CLogConfig& operator=(const CLogConfig&) = delete;

    LogConfigEntry GetLogConfig(std::wstring key) override;
    void SetLogConfig(std::wstring key, bool enabled, int level) override;

    // Stores the core and registers this object as "ILogConfig" unless it is
    // registered already. false when the core refused the name.
    bool Register(IAPP_interface::IAppCore* core);
    // Unregisters with the kept handle (when there is one) and forgets it.
    void Unregister();
    bool IsRegistered() const { return m_handle != nullptr; }

private:
    std::map<std::wstring, LogConfigEntry> m_entries;
    IAPP_interface::IAppCore* m_core = nullptr;  // not owned
    void* m_handle = nullptr;                   // registration handle
};
