#include "host/FileMd5.h"

#include "util/StringEncoding.h"

#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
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

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string GetFileMd5(const std::wstring& filePath) {
    const FileDescriptor file{::open(Util::StringEncoding::toUtf8(filePath).c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return std::string();
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return std::string();

    unsigned char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string();  // a directory, an I/O error: not a readable file
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(n)) != 1)
            return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return std::string();

    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

int CheckFileMd5(const std::wstring& filePath, const std::wstring& expectedMd5) {
    const std::string actual = GetFileMd5(filePath);
    if (actual.empty() || actual.size() != expectedMd5.size())
        return 0;
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::towupper(static_cast<wint_t>(actual[i])) != std::towupper(static_cast<wint_t>(expectedMd5[i])))
            return 0;
    return 1;
}
