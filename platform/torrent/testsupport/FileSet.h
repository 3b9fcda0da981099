#pragma once
// Generated file sets for download tests and benchmarks: files of given sizes
// with reproducible pseudo-random content.
#include <cstdint>
#include <string>
#include <vector>

namespace tvrtest {

struct FileSpec {
    std::string relative;  // path below the set's root, '/'-separated
    int64_t size = 0;
};

// Writes every file under root (creating folders); content depends on seed and
// the file's index only. False, with the reason in *why, on failure.
bool writeFileSet(const std::string& root, const std::vector<FileSpec>& files, uint64_t seed,
                  std::string* why = nullptr);

// True when every file of the set exists below both roots with the same bytes.
bool sameFileSet(const std::string& rootA, const std::string& rootB, const std::vector<FileSpec>& files,
                 std::string* why = nullptr);

// A set of count files adding up to about totalBytes (no file empty).
std::vector<FileSpec> evenFileSet(int count, int64_t totalBytes, const std::string& prefix = "data");

}  // namespace tvrtest
