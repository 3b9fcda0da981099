#pragma once
// A whole small file read into memory, and a whole file replaced at once. The
// stores of the client (registry, desktop entries, settings, messages) all keep
// their data in one small file each; these two are the only place that loops on
// short reads and writes and interrupted calls.
//
// Paths are UTF-8. Thread safety: pure functions; two writers of one path must
// agree between themselves (each one's temporary file is its own, the last
// rename wins).
#include "util/UniqueFd.h"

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

    enum class OpenResult {
        Opened,
        CannotOpen,  // no such file, no permission...; *error says why
        NotAFile,    // a FIFO, a socket, a device, a folder, a link: refused unopened or closed at once
        NotOurs,     // a regular file with more than one link, or of another owner (OpenOwnForAppending)
    };

    // Opens path for reading so that the open itself can never block: what
    // stat names anything but a regular file is refused before it is opened
    // (a device is never opened); the open is non-blocking, without a
    // controlling terminal and close-on-exec, and the open descriptor is checked
    // again with fstat, so a FIFO put there in between is refused too. The
    // descriptor is then blocking again, like any regular file's. A refusal is
    // logged with the path and what it named. Every reader of a file the user
    // or anyone else may have replaced (settings, stores, manifests, archives,
    // certificates) opens through here; a library that opens by name itself
    // (SQLite, minizip) gets "/proc/self/fd/N" of this descriptor or is checked
    // here first.
    static UniqueFd OpenForReading(const std::string& path, OpenResult* result = nullptr, int* error = nullptr);
    // Opens path for writing so that the open itself can never block either:
    // flags (O_CREAT, O_TRUNC, O_APPEND) are added to a non-blocking write-only
    // open that follows no link, with no controlling terminal and close-on-exec.
    // What lstat names anything but a regular file (a link, a FIFO, a socket, a
    // device, a folder) is refused unopened, and the open descriptor is checked
    // again with fstat, so a FIFO put there in between is refused too (a FIFO
    // without a reader fails the open at once). The descriptor is then blocking
    // again. A refusal is logged with the path and what it named. Every writer
    // of a file at a name someone else may have taken (records, journals,
    // downloads beside the user's files) opens through here.
    static UniqueFd OpenForWriting(const std::string& path, int flags, mode_t mode, OpenResult* result = nullptr,
                                   int* error = nullptr);
    // Opens path for appending to a file of this program's own, such as a log:
    // created with mode when missing (create), opened as OpenForWriting opens
    // (non-blocking, following no link, anything but a regular file refused),
    // and further refused, unwritten, uncut and with its mode unchanged, when
    // the file is not this program's alone: one with more than one link (a
    // hard link to a file elsewhere, whose text and mode would change too) or
    // of another owner. The file opened is then given mode (fchmod on the
    // descriptor, never by name). Logs nothing, unlike the others: the logger
    // opens its own file through here under its lock; result tells the caller
    // what refused it.
    static UniqueFd OpenOwnForAppending(const std::string& path, bool create, mode_t mode,
                                        OpenResult* result = nullptr, int* error = nullptr);
    // A one-word name of what mode is, for log lines ("a FIFO", "a folder").
    static const char* KindOf(mode_t mode);

    // Reads the file at path into *text (empty unless the result is Read),
    // opened by OpenForReading.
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

    // Removes what WriteAtomically of path left when its process was killed
    // while it wrote: the regular files beside path named as its temporary
    // files whose process has ended (never a running process's, this one's
    // included, and never a link, a FIFO or a folder of that name). Returns how
    // many were removed.
    static size_t RemoveLeftTemporaries(const std::string& path);
};

}  // namespace Util
