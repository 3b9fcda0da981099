/*
 * Produces, compares and sizes sets of test files whose bytes come from a seeded pseudo-random
 * generator, so two runs with the same seed and file list write identical data. writeFileSet
 * restarts the generator for each file from the seed and the file's position in the list, and
 * fills a 1 MiB buffer at each step. sameFileSet checks two copies of a set, sizes first and then
 * byte by byte, and evenFileSet builds the list that both of them take. Only the files named in
 * the list are written or compared.
 */
#include "FileSet.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tvrtest {

namespace {

// Only whole 64-bit words are written, so the buffer size must be a multiple of eight, as the 1
// MiB buffers here are. The state is advanced in place, so successive calls continue one stream.
void fill(std::vector<char>& buffer, uint64_t& state) {
    // xorshift64*: fast and good enough to give every piece a distinct hash.
    auto* words = reinterpret_cast<uint64_t*>(buffer.data());
    const size_t count = buffer.size() / sizeof(uint64_t);
    for (size_t i = 0; i < count; ++i) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        words[i] = state * 2685821657736338717ull;
    }
}

}  // namespace

bool writeFileSet(const std::string& root, const std::vector<FileSpec>& files, uint64_t seed, std::string* why) {
    std::vector<char> buffer(1 << 20);
    for (size_t index = 0; index < files.size(); ++index) {
        const std::filesystem::path path = std::filesystem::path(root) / files[index].relative;
        std::error_code ec;
        // The error is ignored here; a folder that could not be made shows up as the open below
        // failing.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            if (why)
                *why = "cannot write " + path.string();
            return false;
        }
        // Each file gets its own starting state from seed and index, so a file's content does not
        // depend on the sizes of the files listed before it.
        uint64_t state = (seed + 1) * 0x9E3779B97F4A7C15ull + index * 0xBF58476D1CE4E5B9ull + 1;
        int64_t left = files[index].size;
        while (left > 0) {
            fill(buffer, state);
            // The whole buffer is regenerated at every step and only the first chunk bytes are
            // written, so even the last, partial step of a file draws a full buffer.
            const auto chunk = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
            out.write(buffer.data(), chunk);
            left -= chunk;
        }
        // A failed write anywhere in the loop leaves the stream failed, so this one check after
        // the loop catches it.
        if (!out) {
            if (why)
                *why = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

bool sameFileSet(const std::string& rootA, const std::string& rootB, const std::vector<FileSpec>& files,
                 std::string* why) {
    std::vector<char> a(1 << 20);
    std::vector<char> b(1 << 20);
    for (const FileSpec& file : files) {
        const auto pathA = std::filesystem::path(rootA) / file.relative;
        const auto pathB = std::filesystem::path(rootB) / file.relative;
        std::error_code ea;
        std::error_code eb;
        // On error file_size sets the error code, so either check fails. Equal sizes on both sides
        // let the loop below read the same chunk from each file.
        if (std::filesystem::file_size(pathA, ea) != static_cast<uintmax_t>(file.size) || ea ||
            std::filesystem::file_size(pathB, eb) != static_cast<uintmax_t>(file.size) || eb) {
            if (why)
                *why = "size differs or file missing: " + file.relative;
            return false;
        }
        std::ifstream inA(pathA, std::ios::binary);
        std::ifstream inB(pathB, std::ios::binary);
        int64_t left = file.size;
        while (left > 0) {
            const auto chunk = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(a.size())));
            // A short read on either side fails that stream and is reported as a content
            // difference.
            if (!inA.read(a.data(), chunk) || !inB.read(b.data(), chunk) ||
                std::memcmp(a.data(), b.data(), static_cast<size_t>(chunk)) != 0) {
                if (why)
                    *why = "content differs: " + file.relative;
                return false;
            }
            left -= chunk;
        }
    }
    return true;
}

std::vector<FileSpec> evenFileSet(int count, int64_t totalBytes, const std::string& prefix) {
    std::vector<FileSpec> files;
    // Example: count 3 and totalBytes 10000000 give each 3333333. Files 0 and 1 are 3333333 and
    // 3333333 − 1237 = 3332096, and the last is 10000000 − 2·3333333 = 3333334, so 9998763 bytes
    // in all. The last file takes the remainder after count − 1 full shares, so the 1237·i
    // shortfalls are not made up.
    const int64_t each = std::max<int64_t>(1, totalBytes / count);
    for (int i = 0; i < count; ++i) {
        // Odd sizes so that files straddle piece boundaries.
        const int64_t size = i + 1 == count ? std::max<int64_t>(1, totalBytes - each * (count - 1)) : each - 1237 * i;
        // When each − 1237·i drops to zero or below, as with many files or few bytes, the file is
        // raised to 1 byte.
        files.push_back({prefix + "/file" + std::to_string(i) + ".bin", std::max<int64_t>(1, size)});
    }
    return files;
}

}  // namespace tvrtest
