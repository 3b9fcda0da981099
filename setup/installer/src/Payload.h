#pragma once
// The self-extracting installer's layout: the installer program, then the
// payload (a 7z archive of the install tree), then the archiver program, then a
// fixed footer that says where both lie and holds the SHA-256 of each:
//
//   [program][payload][archiver][footer: magic(16) | payload offset, size |
//                                archiver offset, size (u64 little-endian) |
//                                SHA-256 payload (32) | SHA-256 archiver (32)]
//
// Reading checks the magic, that both parts lie inside the file before the
// footer, and both checksums; a part is only used once its checksum matched.
//
// Thread contract: no shared state; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace installer {

inline constexpr char kPayloadMagic[16] = {'T', 'V', 'R', '-', 'S', 'E', 'T', 'U', 'P', '-', 'F', 'O', 'O', 'T', 'E', 'R'};
inline constexpr size_t kFooterSize = 16 + 4 * 8 + 2 * 32;

// Writes out = program + payload + archiver + footer, mode 0755. False (why
// says) when a file cannot be read or written.
bool PackInstaller(const std::string& program, const std::string& payload, const std::string& archiver,
                   const std::string& out, std::string* why = nullptr);

struct ExtractedParts {
    std::string folder;    // a private (0700) folder made for them (".tvr-setup-*"); the caller removes it
    std::string payload;   // folder/tvr_payload.7z
    std::string archiver;  // folder/7zr, mode 0700
};

// Where the parts may be unpacked, best first: the user's runtime folder
// (XDG_RUNTIME_DIR), beside the software folder (its nearest existing folder),
// then tempRoot. The archiver runs from there, so ExtractParts skips a folder on
// a file system mounted "noexec".
std::vector<std::string> PartsRoots(const std::string& softwareFolder, const std::string& tempRoot);

// Copies the payload and the archiver out of the installer file self into a
// fresh private folder under the first of roots where programs may run,
// checking both checksums; private folders that an earlier, killed installer
// left in roots are removed first (one installer runs at a time). False (why
// says, and nothing is left behind) for a missing or damaged footer or part, or
// when no root allows programs to run.
// failure, when given, says which kind of failure it was.
enum class PartsFailure {
    None,
    Unreadable,        // the installer file cannot be read, or a part cannot be copied out
    Damaged,           // no footer, a footer pointing outside the file, a part failing its checksum
    NoRunnableFolder,  // no root allows programs to run (the parts themselves may be fine)
};
bool ExtractParts(const std::string& self, const std::vector<std::string>& roots, ExtractedParts& parts,
                  std::string* why = nullptr, PartsFailure* failure = nullptr);

}  // namespace installer
