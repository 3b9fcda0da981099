#pragma once
// The local file of a resource. Names come from the URL alone through hashes and a
// sanitised extension, never from the URL's text, so that no address can reach
// outside its folder or pick a name of its choice:
//   <id>_<64-bit hash of the URL, 16 hex digits>.<extension>
// where <id> is the record id (the 32-bit hash) and the second hash keeps two
// URLs with the same id apart on disk. The extension is that of the URL's last
// segment (query and fragment cut off), lower case, 1 to 8 letters or digits;
// otherwise "png" for pictures and "dat" for other files. Seed files end in
// ".torrent" and need a URL whose last segment holds both "=" and "&".
#include <cstdint>
#include <string>

namespace RcMgr {

struct RcFileName {
    // -1: no URL or no folder; 0: no file there (or a seed URL that names no seed);
    // 1: the file exists.
    int result = -1;
    std::wstring fullPath;  // folder joined with the name; empty for -1 and a bad seed URL
    std::wstring fileName;
};

// folder: the record's save folder, or its type's cache folder.
RcFileName makeRcFileName(uint32_t id, const std::wstring& url, const std::wstring& folder, int type);

// FNV-1a over the URL's UTF-8 bytes.
uint64_t urlHash64(const std::wstring& url);

// Joins a folder and a name with exactly one '/' (none for an empty folder).
std::wstring joinFolder(const std::wstring& folder, const std::wstring& name);

}  // namespace RcMgr
