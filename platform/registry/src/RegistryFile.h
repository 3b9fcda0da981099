#pragma once
// The contents of one registry file in memory: parsing and writing the text
// format that RegistryStore.h describes. No file access and no locking here.
#include "registry/RegistryStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class RegistryFile {
public:
    struct Key {
        std::wstring path;  // as first written; "" is the root
        std::vector<RegistryValue> values;
    };

    // Replaces the contents with the parsed text; on failure the contents are
    // empty and errorText says which line is wrong.
    bool Parse(std::string_view text, std::string* errorText);
    std::string Serialize(std::wstring_view rootName) const;

    // A key path in its stored form: one leading and one trailing '\' dropped.
    // False for an empty name between backslashes or a control character.
    static bool NormalizeKey(const std::wstring& key, std::wstring* normalized);

    const Key* FindKey(const std::wstring& key) const;
    bool KeyExists(const std::wstring& key) const;
    std::vector<std::wstring> Subkeys(const std::wstring& key) const;
    const RegistryValue* FindValue(const std::wstring& key, const std::wstring& name) const;

    void SetValue(const std::wstring& key, RegistryValue value);
    void CreateKey(const std::wstring& key);
    bool DeleteValue(const std::wstring& key, const std::wstring& name);
    bool DeleteKey(const std::wstring& key);

private:
    Key& EnsureKey(const std::wstring& key);
    std::vector<Key> m_keys;  // in file order
};

}  // namespace Platform
