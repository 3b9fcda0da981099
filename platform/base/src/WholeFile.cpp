#include "util/WholeFile.h"

#include "util/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Util {
namespace {

void SetError(int* error, int value) {
    if (error)
        *error = value;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

WholeFile::ReadResult WholeFile::Read(const std::string& path, size_t maxBytes, std::string* text, int* error) {
    text->clear();
    SetError(error, 0);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        SetError(error, errno);
        return ReadResult::CannotOpen;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadResult::NotAFile;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return ReadResult::TooLarge;
    // Read to the end rather than st_size bytes: the file may change under us,
    // and the cap holds either way.
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetError(error, errno);
            text->clear();
            return ReadResult::ReadFailed;
        }
        if (n == 0)
            return ReadResult::Read;
        if (text->size() + static_cast<size_t>(n) > maxBytes) {
            text->clear();
            return ReadResult::TooLarge;
        }
        text->append(buf, static_cast<size_t>(n));
    }
}

bool WholeFile::WriteAtomically(const std::string& path, std::string_view text, mode_t mode, int* error) {
    SetError(error, 0);
    std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    bool ok = false;
    {
        const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            SetError(error, errno);
            return false;
        }
        // fchmod, not a mode at creation, so the user's umask does not decide it.
        ok = WriteAll(fd.get(), text) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    }
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int failed = errno;
        SetError(error, failed);
        ::unlink(temp.c_str());
        errno = failed;
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

}  // namespace Util
