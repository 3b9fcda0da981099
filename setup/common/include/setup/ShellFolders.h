#pragma once
// Special folders of the set-up programs as XDG folders, and deleting a folder
// tree. Shortcuts are Desktop Entry files written by the platform's one writer.
//
// Thread contract: no shared state; any thread.
#include "desktop/DesktopEntry.h"

#include <string>

namespace setup {

enum class SpecialFolder {
    Desktop,       // XDG_DESKTOP_DIR (or ~/Desktop)
    Applications,  // $XDG_DATA_HOME/applications (the menu)
    Autostart,     // $XDG_CONFIG_HOME/autostart
    Icons,         // $XDG_DATA_HOME/icons/hicolor (the user's icon theme folder)
};

// The folder's path without a trailing "/"; false when HOME is unknown.
bool GetSpecialFolder(SpecialFolder folder, std::string& path);

// True when folder holds a shortcut file of that name ("Tolvaren.desktop").
bool ShortcutExists(SpecialFolder folder, const std::string& fileName);
// Writes a shortcut (a Desktop Entry file) at linkPath, replacing one that is
// there: mode 0755 on the desktop, so desktops offer to run it; 0644 for a menu
// entry. False when it cannot be written.
bool CreateShortcut(const std::string& linkPath, const Platform::DesktopEntry& entry, mode_t mode = 0755);
// Deletes the shortcut fileName of folder; true when it is gone.
bool DeleteShortcut(SpecialFolder folder, const std::string& fileName);

// Removes folder with everything in it. A link, inside or as folder itself, is
// removed as a link and never followed. True when the folder is gone afterwards.
bool DeleteTree(const std::string& folder);

}  // namespace setup
