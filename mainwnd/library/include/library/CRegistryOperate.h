#pragma once
// CRegistryOperate: reads a purchased game's install folder from the client's
// registry, where the game's set-up program wrote it.
//
// Thread safety: no state; any thread.
#include <string>

class CRegistryOperate {
public:
    CRegistryOperate();
    // A registry over another folder (tests).
    explicit CRegistryOperate(std::wstring folder);
    virtual ~CRegistryOperate() = default;

    // keyPath is "<root>\<subkey>" (one leading '\' ignored). "HKEY_CURRENT_USER"
    // reads the user's root; "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG" and
    // "HKEY_USERS" have no store here and read nothing; any other root name reads
    // the machine root. true when the value was read (a text of at most 254
    // characters, as the value buffer holds) and names an existing folder.
    bool ReadRegValue(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& folder) const;

private:
    std::wstring m_folder;  // empty: the default registry folder
};
