#pragma once
// Starting the client with the user's session: the autostart entry
// $XDG_CONFIG_HOME/autostart/tolvaren.desktop, whose Exec is the client's
// program followed by "-autorun". Its presence is the "start with the system"
// choice; there is no registry value for it.
//
// Thread safety: any thread; each call reads or replaces the file whole.
#include <string>

namespace Platform {

class Autostart {
public:
    static std::wstring EntryPath();
    // Writes the entry for program (an absolute path), titled name (mode 0644).
    static bool Enable(const std::wstring& program, const std::wstring& name, std::string* errorText = nullptr);
    // Removes the entry; true when there is none afterwards.
    static bool Disable();
    // True when the entry exists, is not hidden and starts exactly program with
    // the one argument "-autorun".
    static bool IsEnabledFor(const std::wstring& program);
};

}  // namespace Platform
