/*
 * Checks one stored archive entry name and rewrites it as a cleaned relative path, refusing any
 * name that could place a file outside the destination.
 */
#include "EntryName.h"

namespace unzipdetail {

bool CleanEntryName(const std::string& raw, EntryName& out, std::string& why) {
    if (raw.empty()) {
        why = "empty entry name";
        return false;
    }
    if (raw.size() > kMaxEntryNameBytes) {
        why = "entry name longer than 1023 bytes";
        return false;
    }
    if (raw.find('\0') != std::string::npos) {
        why = "entry name holds a NUL byte";
        return false;
    }
    // Backslashes become slashes before the absolute and drive checks, so "\x" is refused as
    // absolute.
    std::string name = raw;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.front() == '/') {
        why = "absolute entry name";
        return false;
    }
    // "C:x", "C:/x": a drive, which would leave the destination on the system the
    // package was made for; any other colon is an ordinary character here.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        why = "entry name with a drive";
        return false;
    }
    out = EntryName{};
    out.isFolder = name.back() == '/';
    size_t start = 0;
    // The "<=" visits the part after the last slash too; "a//./b/" yields parts "a", "", ".", "b",
    // "" and relative "a/b" with isFolder true.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            why = "entry name with a \"..\" part";
            return false;
        }
        if (!part.empty() && part != ".") {
            if (!out.relative.empty())
                out.relative += '/';
            out.relative += part;
        }
        start = end + 1;
    }
    // "./." cleans to nothing and is not a folder, so it is refused; "./" is accepted as the root
    // folder.
    if (out.relative.empty() && !out.isFolder) {
        why = "entry name without a file name";
        return false;
    }
    return true;
}

}  // namespace unzipdetail
