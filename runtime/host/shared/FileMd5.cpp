#include "host/FileMd5.h"

#include "host/Md5Stream.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes the descriptor when the digest is done or abandoned.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string GetFileMd5(const std::wstring& filePath) {
    // A FIFO or a device in the package's place is refused, never waited on.
    const FileDescriptor file{Util::WholeFile::OpenForReading(Util::StringEncoding::toUtf8(filePath)).release()};
    if (file.fd < 0)
        return std::string();
    Md5Stream md5;
    unsigned char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string();  // a directory, an I/O error: not a readable file
        if (n == 0)
            break;
        if (!md5.Add(buf, static_cast<size_t>(n)))
            return std::string();
    }
    return md5.Finish();
}

int CheckFileMd5(const std::wstring& filePath, const std::wstring& expectedMd5) {
    return Md5TextMatches(GetFileMd5(filePath), expectedMd5) ? 1 : 0;
}

bool Md5TextMatches(const std::string& digest, const std::wstring& expectedMd5) {
    if (digest.empty() || digest.size() != expectedMd5.size())
        return false;
    for (size_t i = 0; i < digest.size(); ++i)
        if (std::towupper(static_cast<wint_t>(static_cast<unsigned char>(digest[i]))) !=
            std::towupper(static_cast<wint_t>(expectedMd5[i])))
            return false;
    return true;
}
