#include "TaskSaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fd {

TaskSaveFile::~TaskSaveFile()
{
    close();
}

std::string TaskSaveFile::joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

int TaskSaveFile::ensureDirectory(const std::string& folder)
{
    if (folder.empty())
        return ENOENT;
    std::error_code ec;
    std::filesystem::path path(folder);
    if (std::filesystem::is_directory(path, ec))
        return 0;
    std::filesystem::create_directories(path, ec);
    if (ec)
        return ec.value() ? ec.value() : EIO;
    return std::filesystem::is_directory(path, ec) ? 0 : ENOTDIR;
}

int TaskSaveFile::open(const std::string& folder, const std::string& name)
{
    close();
    if (int failure = ensureDirectory(folder))
        return failure;
    const std::string path = joinPath(folder, name);
    // Whatever else took the name (a FIFO that would stop the engine's only
    // thread in open(), a link that would write through to anywhere, a socket
    // or a device) is removed first: the name is the client's own. A folder is
    // refused (EISDIR).
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return errno;
    }
    // Never through a link and never waiting, should anything take the name
    // again since: the open fails (ELOOP, ENXIO) or fstat refuses it.
    do {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        return errno;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return EINVAL;
    }
    // A regular file's writes block like any other's.
    if (const int flags = ::fcntl(m_fd, F_GETFL); flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    m_buffer.clear();
    return 0;
}

int TaskSaveFile::write(const char* data, size_t size)
{
    if (m_fd < 0)
        return EBADF;
    if (m_buffer.size() + size > kBufferSize) {
        if (int failure = flush())
            return failure;
        if (size >= kBufferSize)
            return writeAll(data, size);
    }
    // The buffer grows with the file (a small file never costs the whole buffer).
    m_buffer.insert(m_buffer.end(), data, data + size);
    return 0;
}

int TaskSaveFile::flush()
{
    if (m_buffer.empty())
        return 0;
    const int failure = writeAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return failure;
}

int TaskSaveFile::writeAll(const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int TaskSaveFile::close()
{
    if (m_fd < 0)
        return 0;
    const int failure = flush();
    int fd = m_fd;
    m_fd = -1;
    // The descriptor is gone after close() whatever it returns; EINTR is no failure
    // of the data on Linux.
    if (::close(fd) != 0 && errno != EINTR && failure == 0)
        return errno;
    return failure;
}

}  // namespace fd
