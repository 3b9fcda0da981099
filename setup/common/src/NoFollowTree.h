#pragma once
// Folder walking and deletion that never follow a link: every step below the
// folder the caller opened is taken with openat(O_NOFOLLOW), so a link anywhere
// on the way (a "bin" that points elsewhere, a link inside "skin") is at most
// removed as a link, never entered.
//
// Thread contract: no shared state; any thread. The descriptors returned are
// the caller's to close.
#include <string>

namespace setup {

// Opens folder (an absolute path) as a folder; -1 when it is a link or no folder.
int OpenFolderNoFollow(const std::string& folder);

// Opens the folder rel ("a/b", "" for the folder itself) below the open folder
// dirfd, one component at a time; -1 when a component is missing, a link or no
// folder.
int OpenBelowNoFollow(int dirfd, const std::string& rel);

// A relative name that stays below the folder it is taken in: not empty, no
// leading "/", no empty, "." or ".." part, no line break.
bool IsInsideName(const std::string& rel);

// Removes the entry name of the open folder dirfd: a folder with everything in
// it, anything else (a link included) as itself. True when it is gone.
bool RemoveEntryAt(int dirfd, const std::string& name);

}  // namespace setup
