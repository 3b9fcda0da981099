#include "util/WholeFile.h"

#include "util/Log.h"
#include "util/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// A temporary file of WriteAtomically: "<path>.tmp-<pid>-" and six characters.
constexpr char kTemporaryInfix[] = ".tmp-";

// The process id of a temporary file's name past "<name>.tmp-", or 0 when the
// rest is not "<pid>-" and six characters.
pid_t TemporaryOwner(std::string_view rest) {
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() != dash + 7)
        return 0;
    long long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

void SetResult(WholeFile::OpenResult* result, WholeFile::OpenResult value) {
    if (result)
        *result = value;
}

void LogRefusal(const std::string& path, mode_t mode, const char* where = "WholeFile::OpenForReading") {
    TVR_LOG_WARN("WholeFile") << where << " | refused " << path << ": " << WholeFile::KindOf(mode)
                              << ", not a regular file";
}

// Keeps a descriptor opened without blocking once fstat shows a regular file,
// and makes it blocking again; refuses anything else (what took the name
// after it was looked at).
template <class Refuse>
UniqueFd KeepRegular(UniqueFd fd, Refuse refuse, WholeFile::OpenResult* result, int* error) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        SetError(error, errno);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode))
        return refuse(st.st_mode);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    SetResult(result, WholeFile::OpenResult::Opened);
    return fd;
}

}  // namespace

const char* WholeFile::KindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFLNK: return "a symbolic link";
    default: return "an unknown kind of file";
    }
}

UniqueFd WholeFile::OpenForReading(const std::string& path, OpenResult* result, int* error) {
    SetResult(result, OpenResult::CannotOpen);
    SetError(error, 0);
    // stat first: a device is refused without being opened (opening some has
    // effects of its own). It follows a link, as the open does.
    const auto refuse = [&](mode_t mode) {
        LogRefusal(path, mode);
        SetResult(result, OpenResult::NotAFile);
        return UniqueFd();
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetError(error, errno);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode))
        return refuse(st.st_mode);
    // Non-blocking: whatever took the name since the stat, a FIFO without a
    // writer or a device, the open returns at once and fstat tells.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int failed = errno;
        SetError(error, failed);
        if (failed == ENXIO)  // a socket took the name
            return refuse(S_IFSOCK);
        return UniqueFd();
    }
    return KeepRegular(std::move(fd), refuse, result, error);
}

namespace {

// OpenForWriting's steps; a refusal is logged unless quiet.
UniqueFd OpenWriting(const std::string& path, int flags, mode_t mode, bool quiet, WholeFile::OpenResult* result,
                     int* error) {
    SetResult(result, WholeFile::OpenResult::CannotOpen);
    SetError(error, 0);
    const auto refuse = [&](mode_t kind) {
        if (!quiet)
            LogRefusal(path, kind, "WholeFile::OpenForWriting");
        SetResult(result, WholeFile::OpenResult::NotAFile);
        return UniqueFd();
    };
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return refuse(st.st_mode);
    } else if (errno != ENOENT) {
        SetError(error, errno);
        return UniqueFd();
    }
    UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        const int failed = errno;
        SetError(error, failed);
        // What took the name since the lstat: a FIFO nobody reads or a socket
        // (ENXIO), a link (ELOOP).
        if (failed == ENXIO || failed == ELOOP)
            return refuse(failed == ELOOP ? S_IFLNK : ::lstat(path.c_str(), &st) == 0 ? st.st_mode : S_IFSOCK);
        return UniqueFd();
    }
    return KeepRegular(std::move(fd), refuse, result, error);
}

}  // namespace

UniqueFd WholeFile::OpenForWriting(const std::string& path, int flags, mode_t mode, OpenResult* result,
                                   int* error) {
    return OpenWriting(path, flags, mode, false, result, error);
}

UniqueFd WholeFile::OpenOwnForAppending(const std::string& path, bool create, mode_t mode, OpenResult* result,
                                        int* error) {
    // Never O_TRUNC here: a file is looked at before anything of it changes.
    UniqueFd fd = OpenWriting(path, O_APPEND | (create ? O_CREAT : 0), mode, true, result, error);
    if (fd.get() < 0)
        return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        SetError(error, errno);
        SetResult(result, OpenResult::CannotOpen);
        return UniqueFd();
    }
    if (st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        SetResult(result, OpenResult::NotOurs);
        return UniqueFd();
    }
    if ((st.st_mode & 07777) != mode)
        ::fchmod(fd.get(), mode);
    return fd;
}

WholeFile::ReadResult WholeFile::Read(const std::string& path, size_t maxBytes, std::string* text, int* error) {
    text->clear();
    SetError(error, 0);
    OpenResult opened = OpenResult::CannotOpen;
    const UniqueFd fd = OpenForReading(path, &opened, error);
    if (opened == OpenResult::NotAFile)
        return ReadResult::NotAFile;
    if (fd.get() < 0)
        return ReadResult::CannotOpen;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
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
    std::string temp = path + kTemporaryInfix + std::to_string(::getpid()) + "-XXXXXX";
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

size_t WholeFile::RemoveLeftTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTemporaryInfix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix))
            continue;
        const pid_t owner = TemporaryOwner(name.substr(prefix.size()));
        // A process that still runs may be writing it (ESRCH: it has ended).
        if (owner == 0 || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
            TVR_LOG_INFO("WholeFile") << "WholeFile::RemoveLeftTemporaries | removed " << folder << "/" << name
                                      << ", left by an ended process";
        }
    }
    ::closedir(dir);
    return removed;
}

}  // namespace Util
