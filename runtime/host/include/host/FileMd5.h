#pragma once
// MD5 (RFC 1321) of a whole file, for checking a downloaded update package
// against the digest the version-check service announced. Shared by the host and
// the updater. Safe on any thread; the file is streamed, its size does not matter.
#include <string>

// The file's digest as 32 lower-case hexadecimal digits; empty when the file
// cannot be opened or read.
std::string GetFileMd5(const std::wstring& filePath);

// 1 when the file can be read and its digest equals expectedMd5 without regard to
// letter case; 0 otherwise (unreadable file, other digest, other length).
int CheckFileMd5(const std::wstring& filePath, const std::wstring& expectedMd5);

// Whether a digest as GetFileMd5 or Md5Stream gives it equals expectedMd5
// without regard to letter case; an empty digest (a failed one) never does.
bool Md5TextMatches(const std::string& digest, const std::wstring& expectedMd5);
