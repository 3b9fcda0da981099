#pragma once
// The user's own folder of the tray (the message store lies there): the
// users folder with the user name as one sanitised file-name component.
#include <string>

namespace TvrTray {

// Empty for an empty name (nobody signed in).
std::wstring UserFolderOf(const std::wstring& userName);

}  // namespace TvrTray
