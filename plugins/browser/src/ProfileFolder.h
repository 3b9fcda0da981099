#pragma once
// The folder of a user's browser profile: one file-name component made from a
// name the server gave, inside the browser cache folder, mode 0700.
#include <string>

namespace TvrChromeWnd {

// name (UTF-8) as one safe file-name component (UTF-8): the user folder name
// of the utility library.
std::string ProfileFolderName(const std::string& name);

// Creates folder (and its parents) and makes it private to the user (0700).
// False when it cannot be made or is not a folder.
bool MakePrivateFolder(const std::string& folder);

}  // namespace TvrChromeWnd
