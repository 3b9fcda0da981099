#pragma once
// Where a user's game store lives: $XDG_DATA_HOME/tolvaren/Users/<user folder>/.
#include <string>

namespace TvrDataManager {

// The user's folder (with a trailing "/"), named by the client's one user-folder
// function; empty for an empty user name.
std::wstring UserStoreFolder(const std::string& userName);

}  // namespace TvrDataManager
