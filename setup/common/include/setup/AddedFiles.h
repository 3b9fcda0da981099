#pragma once
// What applied updates added to an installation beyond its installed-file
// table: a package may bring files the table does not name (data files, a new
// folder of them). The updater's unpacking records each entry it is about to
// add where nothing was, before its swap commits; the uninstaller removes the
// recorded entries with the table, so an update leaves nothing behind.
//
// The record is the file kAddedFilesName in the software folder, one entry a
// line: "f <relative name>" for a file, "d <relative name>" for a folder. Read
// back, only names inside the installation count, and nothing is followed
// through a link. A recorded name that never came (a swap rolled back) is
// simply not there.
//
// Thread contract: no shared state; callers hold the installation's SwapLock.
#include <string>
#include <vector>

namespace setup {

constexpr const char* kAddedFilesName = ".tolvaren-added";

struct AddedEntry {
    bool isFolder;
    std::string rel;  // relative to the software folder, "/"-separated
};

// Appends entries to root's record (synced before it returns); false with why
// when it cannot be written.
bool RecordAddedFiles(const std::string& root, const std::vector<AddedEntry>& entries, std::string* why = nullptr);

// Removes every recorded file under root, then every recorded folder that is
// empty by then (deepest first), then the record.
void RemoveAddedFiles(const std::string& root);

}  // namespace setup
