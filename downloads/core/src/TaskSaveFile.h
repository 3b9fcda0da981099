#pragma once
// The save file of one running download: created (truncated) on first use in a
// run, so that a task started again never appends to what an earlier run left;
// pieces are gathered into a buffer of kBufferSize bytes and written whole when it
// fills (a fraction of the system calls of one write per piece); closed with every
// error checked, so that a disk that fills up at the last write or at close is
// still reported.
//
// Thread: the engine's driver thread only (no lock).
#include <cstddef>
#include <string>
#include <vector>

namespace fd {

class TaskSaveFile {
public:
    TaskSaveFile() = default;
    ~TaskSaveFile();
    TaskSaveFile(const TaskSaveFile&) = delete;
    TaskSaveFile& operator=(const TaskSaveFile&) = delete;

    // Makes the folder with its parents and creates or truncates folder/name
    // as a regular file: anything else under the name (a FIFO, a link, a
    // socket, a device) is removed first, never opened or followed; a folder
    // there is refused. 0, or the errno of the failure (ENOENT for an empty
    // folder, EISDIR for a folder under the name).
    int open(const std::string& folder, const std::string& name);
    bool isOpen() const { return m_fd >= 0; }
    // Takes every byte (buffered). 0, or the errno of a failed write.
    int write(const char* data, size_t size);
    // Writes what the buffer holds and closes the file. 0, or the errno of the
    // failed write or close (a late ENOSPC).
    int close();

    static constexpr size_t kBufferSize = 256 * 1024;

    // Folder and name joined with one '/'.
    static std::string joinPath(const std::string& folder, const std::string& name);
    // Creates the folder and its parents. 0 when it exists afterwards, else an
    // errno value (ENOENT for an empty folder).
    static int ensureDirectory(const std::string& folder);

private:
    int writeAll(const char* data, size_t size);
    int flush();

    int m_fd = -1;
    std::vector<char> m_buffer;  // pieces not yet written, at most kBufferSize bytes
};

}  // namespace fd
