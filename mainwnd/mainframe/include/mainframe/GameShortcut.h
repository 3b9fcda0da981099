#pragma once
// A game's desktop shortcut: a Desktop Entry in the desktop folder that starts
// the client with the game's arguments ("-PG <id>", "-LG <path>"), and the
// icon it shows, a PNG in the user's picture folder.
//
// Thread safety: files only; any thread.
#include <string>
#include <vector>

namespace GameShortcut {

// Writes "<desktop>/<name>.desktop" (one sanitised file-name component; the
// fallback name when nothing is left of it), mode 0755, Exec the client
// program followed by args, Path the program folder, Icon iconPath.
bool Write(const std::wstring& desktopFolder, const std::wstring& name, const std::vector<std::wstring>& args,
           const std::wstring& iconPath, const std::wstring& fallbackName);

// The icon of a game: a picture beside the executable with its base name
// (.png, .svg, .ico), else the game's picture, else the client's icon, written
// as "<hash>.png" into pictureFolder (hash: the decimal text of the unsigned
// hash of the executable's path, which may be empty). Returns the file name, empty when no icon
// could be written.
std::wstring WriteIcon(const std::wstring& exePath, const std::wstring& gamePicture, const std::wstring& pictureFolder);

// The file name a game's shortcut gets.
std::wstring FileName(const std::wstring& name, const std::wstring& fallbackName);

}  // namespace GameShortcut
