#pragma once
// The client's registry: named values under keys, kept in plain-text files, one
// file per root, in $XDG_CONFIG_HOME/tolvaren/registry/ ("HKEY_CURRENT_USER.txt",
// "HKEY_LOCAL_MACHINE.txt"). Both roots are the user's own: nothing here is
// shared between users. There is one view of each root (no redirected 32-bit
// branch).
//
// File format (UTF-8, one item per line; game set-up programs may write it):
//
//   # any line starting with '#' or ';' is a comment; blank lines are ignored
//   [SOFTWARE\Maker\Game]
//   "InstallPath"=sz:"/home/u/Games/Game"
//   "Launcher"=expand_sz:"$HOME/Games/Game/run"
//   "Runs"=dword:0000002a
//   ""=sz:"the key's default value"
//
// A key line holds the key's path between '[' and the line's last ']': names
// joined by '\', no empty name, no control character; the root itself is "[]".
// A key exists once its line is there; keys above it exist too. A value line
// holds the value's name and, for sz and expand_sz, its text, each between
// double quotes, in which "\\", "\"", "\n", "\r", "\t" and "\xHH" (a control
// byte) are the only escapes. dword is eight hexadecimal digits. Key paths and
// value names compare case-insensitively (ASCII letters), and keep the case
// they were first written in. A value line before any key line, an unknown
// type or escape, a bad quote: the whole file is unparsable.
//
// Each operation reads the file afresh under a lock (a "<root>.lock" file beside
// it, flock: shared to read, exclusive to change), so two processes (client and
// installer) or two threads never lose each other's writes. A change is saved
// atomically (a temporary file in the folder, synced, renamed over the old one).
// An unparsable or oversized file reads as empty (logged), and the first change
// renames it to "<file>.bad-<date>-<time>" before saving: it is kept aside,
// never emptied or overwritten.
//
// Thread safety: a RegistryStore has no mutable state; any thread may use any
// store at any time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

enum class RegistryValueType { String, ExpandString, Dword };

struct RegistryValue {
    std::wstring name;
    RegistryValueType type = RegistryValueType::String;
    std::wstring text;    // String and ExpandString
    uint32_t dword = 0;   // Dword
};

class RegistryStore {
public:
    // A store over the default folder, $XDG_CONFIG_HOME/tolvaren/registry/.
    RegistryStore();
    // A store over another folder (tests); created with mode 0700 on first write.
    explicit RegistryStore(std::wstring folder);

    // "HKEY_CURRENT_USER" / "HKCU" and "HKEY_LOCAL_MACHINE" / "HKLM", exactly
    // (upper case); anything else has no root here.
    static std::optional<RegistryRoot> ParseRoot(std::wstring_view name);
    // Splits "HKEY_CURRENT_USER\Software\Maker" (one leading '\' ignored) into
    // root name and subkey; false when there is no root name.
    static bool SplitKeyPath(std::wstring_view fullPath, std::wstring* rootName, std::wstring* subkey);

    // Reads. False (or empty) when the key or value is missing, the type does
    // not match or the file cannot be read. ReadString takes String and
    // ExpandString (the text as stored, not expanded).
    bool ReadString(RegistryRoot root, const std::wstring& key, const std::wstring& name, std::wstring* text) const;
    bool ReadDword(RegistryRoot root, const std::wstring& key, const std::wstring& name, uint32_t* value) const;
    std::optional<RegistryValue> ReadValue(RegistryRoot root, const std::wstring& key, const std::wstring& name) const;
    bool KeyExists(RegistryRoot root, const std::wstring& key) const;
    // Names of the key's direct subkeys and its values, in file order.
    std::vector<std::wstring> EnumSubkeys(RegistryRoot root, const std::wstring& key) const;
    std::vector<RegistryValue> EnumValues(RegistryRoot root, const std::wstring& key) const;

    // Changes. Writing creates the key and the keys above it. False when the
    // key path or the text is invalid (a control character in a key name), or
    // the file cannot be saved; nothing changes then.
    bool WriteString(RegistryRoot root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                     RegistryValueType type = RegistryValueType::String);
    bool WriteDword(RegistryRoot root, const std::wstring& key, const std::wstring& name, uint32_t value);
    bool CreateKey(RegistryRoot root, const std::wstring& key);
    // False when the value (or key) was not there.
    bool DeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name);
    // Deletes the key with all its subkeys and values. The root cannot be deleted.
    bool DeleteKey(RegistryRoot root, const std::wstring& key);

    // The file that holds a root.
    std::wstring FilePath(RegistryRoot root) const;

private:
    std::wstring m_folder;  // ends with '/'
};

}  // namespace Platform
