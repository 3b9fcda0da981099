#pragma once
// Special folders of the set-up programs as XDG folders, and deleting a folder
// tree. Shortcuts are Desktop Entry files written by the platform's one writer.
//
// Thread contract: no shared state; any thread.
#include <string>

namespace setup {

enum class SpecialFolder {
    Desktop,       // XDG_DESKTOP_DIR (or ~/Desktop)
    Applications,  // $XDG_DATA_HOME/applications (the menu)
    Autostart,     // $XDG_CONFIG_HOME/autostart
};

// The folder's path without a trailing "/"; false when HOME is unknown.
bool GetSpecialFolder(SpecialFolder folder, std::string& path);

// Removes folder with everything in it. A link, inside or as folder itself, is
// removed as a link and never followed. True when the folder is gone afterwards.
bool DeleteTree(const std::string& folder);

}  // namespace setup
