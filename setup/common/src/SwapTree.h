#pragma once
// Folder-tree helpers of StagedSwap: the next version of a folder is built
// beside the installation from hard links of the current one (nothing is
// copied, nothing in place changes), then exchanged with it in one rename.
//
// Thread contract: no shared state; any thread. No link is ever followed.
#include <set>
#include <string>
#include <sys/types.h>

namespace setup {

// Makes newFolder's content the content of oldFolder, every file as a hard link
// (a copy where the file system refuses links), folders made afresh with their
// modes; relatives named in skip ("bin/skin", relative to the folders' common
// root, given as prefix, e.g. "bin") are left out with everything below them.
bool LinkTree(const std::string& oldFolder, const std::string& newFolder, const std::string& prefix,
              const std::set<std::string>& skip, std::string& why);

// fsync of path (a file, or a folder and, with recurse, everything below it).
bool SyncPath(const std::string& path, bool recurse, std::string& why);

// Exchanges the two paths in one step; false with errno EINVAL (or ENOSYS)
// where the file system cannot.
bool ExchangePaths(const std::string& a, const std::string& b);

// The inode of path (not followed), 0 when it does not exist.
ino_t InodeOf(const std::string& path);

}  // namespace setup
