/*
 * Keeps per-module log settings in a map and registers itself with the core as "ILogConfig".
 */
#include "LogConfig.h"

LogConfigEntry CLogConfig::GetLogConfig(std::wstring key) {
    const auto it = m_entries.find(key);
    // An unknown key yields a value-initialized entry.
    return it == m_entries.end() ? LogConfigEntry{} : it->second;
}

void CLogConfig::SetLogConfig(std::wstring key, bool enabled, int level) {
    // The first setting of a key wins.
    m_entries.emplace(std::move(key), LogConfigEntry{enabled, level});
}

bool CLogConfig::Register(IAPP_interface::IAppCore* core) {
    m_core = core;
    // A second call keeps the existing registration.
    if (m_handle)
        return true;
    if (!m_core)
        return false;
    m_handle = m_core->RegisterInterface(L"ILogConfig", static_cast<ILogConfig*>(this));
    return m_handle != nullptr;
}

void CLogConfig::Unregister() {
    if (m_core && m_handle)
        m_core->UnregisterInterface(m_handle);
    // Cleared even without a core, so a later Register registers anew.
    m_handle = nullptr;
}
