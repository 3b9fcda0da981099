#pragma once
// Checks an archive entry's stored name before anything is written for it.
#include <string>

namespace unzipdetail {

constexpr size_t kMaxEntryNameBytes = 1023;

struct EntryName {
    std::string relative;  // cleaned "a/b/c" (no empty or "." parts); empty for the root
    bool isFolder = false; // the stored name ended with a separator
};

// Cleans raw (separators "\" read as "/"). False, with why, for a name that could
// reach outside the destination: empty, absolute, a drive ("C:"), a ".." part, a
// NUL byte, or more than kMaxEntryNameBytes bytes.
bool CleanEntryName(const std::string& raw, EntryName& out, std::string& why);

}  // namespace unzipdetail
