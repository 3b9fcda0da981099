#pragma once
// The program's icon in the user's icon theme ($XDG_DATA_HOME/icons/hicolor),
// so that the entries' "Icon=tolvaren" finds it.
//
// Thread contract: no shared state; any thread.
#include <string>

namespace setup {

// Width and height from a PNG's header; false when png is not a PNG.
bool PngSize(const std::string& png, int& width, int& height);

// Copies <softwareFolder>/bin/tolvaren.png to <Icons>/<w>x<h>/apps/tolvaren.png
// (replaced atomically); false when the icon is missing, not a PNG, or cannot
// be written.
bool InstallProgramIcon(const std::string& softwareFolder);

// Removes tolvaren.png from every size folder of the icon theme; true when none
// is left.
bool DeleteProgramIcons();

}  // namespace setup
