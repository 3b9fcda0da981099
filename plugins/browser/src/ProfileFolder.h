#pragma once
// The folder of a browser profile inside the browser cache folder, mode 0700:
// a user's profile is one file-name component made from a name the server gave,
// inside a folder of its own, so that no user name meets another kind of folder
// the client keeps in the cache folder (the picture cache "Picture"). Any thread.
#include <string>

namespace TvrChromeWnd {

// name (UTF-8) as one safe file-name component (UTF-8): the user folder name
// of the utility library.
std::string ProfileFolderName(const std::string& name);

// The profile folder of folderName (a ProfileFolderName; empty for the default
// profile) in cacheFolder: users' profiles in ".profiles", the default profile
// in ".browser". No user folder name starts with ".", so neither name is ever
// a user's.
std::string ProfileFolderPath(const std::string& cacheFolder, const std::string& folderName);

// Earlier clients kept a user's profile at cacheFolder/folderName. Moves it to
// ProfileFolderPath when nothing lies there yet, unless folderName is the name
// of a folder of another kind, whose files are not the user's. False when
// nothing was moved.
bool MoveEarlierProfile(const std::string& cacheFolder, const std::string& folderName);

// Creates folder (and its parents) and makes it private to the user (0700).
// False when it cannot be made or is not a folder.
bool MakePrivateFolder(const std::string& folder);

}  // namespace TvrChromeWnd
