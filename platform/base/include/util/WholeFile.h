#pragma once
// A whole small file read into memory, and a whole file replaced at once. The
// stores of the client (registry, desktop entries, settings, messages) all keep
// their data in one small file each; these two are the only place that loops on
// short reads and writes and interrupted calls.
//
// Paths are UTF-8. Thread safety: pure functions; two writers of one path must
// agree between themselves (each one's temporary file is its own, the last
// rename wins).
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Util {

class WholeFile {
public:
    enum class ReadResult {
        Read,
        CannotOpen,  // open failed; *error says why (ENOENT for a missing file)
        NotAFile,    // a folder, a device or anything else that is not a regular file
        TooLarge,    // over maxBytes, also when it grew past it while being read
        ReadFailed,  // a read failed; *error says why
    };

    // Reads the file at path into *text (empty unless the result is Read).
    // error, when given, receives the errno of a failed call, else 0.
    static ReadResult Read(const std::string& path, size_t maxBytes, std::string* text, int* error = nullptr);

    // Replaces the file at path by text: written to a new temporary file beside
    // it ("<path>.tmp-<pid>-" and six characters), given mode (not the umask's),
    // flushed to disk and renamed over path, then the folder flushed, so that a
    // reader, or the file after a crash, holds the old text or the new one whole.
    // On failure the temporary is gone, path is untouched, and errno, and error
    // when given, hold the errno of the step that failed.
    static bool WriteAtomically(const std::string& path, std::string_view text, mode_t mode = 0600,
                                int* error = nullptr);
};

}  // namespace Util
