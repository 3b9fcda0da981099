/*
 * Packs and unpacks the self-extracting installer. PackInstaller writes the program, the payload
 * and the archiver one after another into one file and ends it with a footer: a 16-byte magic,
 * then the offset and length of the payload and of the archiver, then their SHA-256 digests.
 * ExtractParts reads that footer from the installer's own file, checks each range against the
 * file's size, copies both parts into a new private folder and compares their digests. PartsRoots
 * orders the candidate roots for that folder, and MakePartsFolder takes the first one whose file
 * system lets programs run.
 */
#include "Payload.h"

#include "InstallRules.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace installer {

namespace {

constexpr size_t kChunk = 1 << 20;

// Fills why only when the caller gave one, and always returns false, so a caller can write `return
// Fail(...)`.
bool Fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

// Closes the descriptor on every return path; -1 means none is held.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Little-endian: byte i holds bits 8i to 8i+7, so 0x0102 is written as 02 01 00 00 00 00 00 00,
// and GetU64 reads it back from byte 7 down.
void PutU64(unsigned char* out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetU64(const unsigned char* in) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}

// Loops because write may take fewer bytes than asked; EINTR is retried, and a zero or failed
// write returns false.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies length bytes from in at offset to out (-1: no output), hashing them.
bool CopyHashed(int in, uint64_t offset, uint64_t length, int out, unsigned char digest[32]) {
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return false;
    std::vector<char> buffer(kChunk);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        // pread leaves the descriptor's position alone, so one descriptor serves both parts; a
        // file shorter than the footer says gives n == 0 and fails instead of looping.
        const ssize_t n = pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
        if (out >= 0 && !WriteAll(out, buffer.data(), static_cast<size_t>(n)))
            return false;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    unsigned int size = 0;
    // True only for a full 32-byte digest.
    return EVP_DigestFinal_ex(ctx.get(), digest, &size) == 1 && size == 32;
}

bool SizeOf(int fd, uint64_t& size) {
    struct stat st {};
    // Anything but a regular file is refused, because only its st_size counts its bytes.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace

bool PackInstaller(const std::string& program, const std::string& payload, const std::string& archiver,
                   const std::string& out, std::string* why) {
    // O_TRUNC overwrites an existing output. The open mode applies only when the file is created,
    // so fchmod below sets 0755 on an existing file too.
    Fd outFd{open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755)};
    if (outFd.fd < 0)
        return Fail(why, "cannot write " + out);
    unsigned char footer[kFooterSize] = {};
    std::memcpy(footer, kPayloadMagic, 16);
    uint64_t offset = 0;
    int index = 0;
    for (const std::string& part : {program, payload, archiver}) {
        Fd in{open(part.c_str(), O_RDONLY | O_CLOEXEC)};
        uint64_t size = 0;
        if (in.fd < 0 || !SizeOf(in.fd, size))
            return Fail(why, "cannot read " + part);
        unsigned char digest[32];
        if (!CopyHashed(in.fd, 0, size, outFd.fd, digest))
            return Fail(why, "cannot copy " + part);
        // The program, index 0, is copied first but has no footer slot. The payload goes at 16
        // with its digest at 48, the archiver at 32 with its digest at 80. For example, a 3 MB
        // program and a 50 MB payload put the archiver at offset 53 MB.
        if (index > 0) {
            PutU64(footer + 16 + (index - 1) * 16, offset);
            PutU64(footer + 16 + (index - 1) * 16 + 8, size);
            std::memcpy(footer + 48 + (index - 1) * 32, digest, 32);
        }
        offset += size;
        ++index;
    }
    if (!WriteAll(outFd.fd, footer, sizeof(footer)))
        return Fail(why, "cannot write " + out);
    fchmod(outFd.fd, 0755);
    return true;
}

std::vector<std::string> PartsRoots(const std::string& softwareFolder, const std::string& tempRoot) {
    std::vector<std::string> roots;
    // Order of preference: the runtime folder, then the nearest existing parent of the software
    // folder, then tempRoot. Roots that are not absolute are skipped.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        roots.push_back(runtime);
    if (!softwareFolder.empty() && softwareFolder[0] == '/')
        roots.push_back(NearestExistingFolder(softwareFolder));
    if (!tempRoot.empty())
        roots.push_back(tempRoot);
    return roots;
}

namespace {

constexpr const char* kPartsStem = ".tvr-setup-";

// Private folders of earlier installers that were killed before they removed them.
void RemoveLeftParts(const std::string& root) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        struct stat st {};
        // Removes only real folders (lstat, so not links) that carry the stem and belong to the
        // running user.
        if (entry.path().filename().string().rfind(kPartsStem, 0) == 0 && lstat(entry.path().c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode) && st.st_uid == getuid())
            std::filesystem::remove_all(entry.path(), ec);
    }
}

// A private folder under the first root whose file system lets programs run.
bool MakePartsFolder(const std::vector<std::string>& roots, std::string& folder, std::string* why) {
    for (const std::string& root : roots)
        RemoveLeftParts(root);
    std::string tried;
    for (const std::string& root : roots) {
        struct statvfs fs {};
        tried += (tried.empty() ? "" : ", ") + root;
        // Skips a root whose file system is mounted noexec, because the archiver copied there must
        // be run.
        if (statvfs(root.c_str(), &fs) != 0 || (fs.f_flag & ST_NOEXEC) != 0)
            continue;
        folder = root + "/" + kPartsStem + "XXXXXX";
        // mkdtemp replaces the XXXXXX in place and creates a folder only its owner can enter.
        if (mkdtemp(folder.data()))
            return true;
    }
    return Fail(why, "no folder where the archiver may run (tried: " + tried +
                         "; each is missing, not writable or mounted noexec)");
}

}  // namespace

bool ExtractParts(const std::string& self, const std::vector<std::string>& roots, ExtractedParts& parts,
                  std::string* why, PartsFailure* failure) {
    PartsFailure ignored = PartsFailure::None;
    if (!failure)
        failure = &ignored;
    *failure = PartsFailure::Unreadable;
    Fd in{open(self.c_str(), O_RDONLY | O_CLOEXEC)};
    uint64_t size = 0;
    if (in.fd < 0 || !SizeOf(in.fd, size))
        return Fail(why, "cannot read " + self);
    *failure = PartsFailure::Damaged;
    unsigned char footer[kFooterSize];
    if (size < kFooterSize ||
        pread(in.fd, footer, kFooterSize, static_cast<off_t>(size - kFooterSize)) != static_cast<ssize_t>(kFooterSize) ||
        std::memcmp(footer, kPayloadMagic, 16) != 0)
        return Fail(why, "no installer footer");
    const uint64_t body = size - kFooterSize;
    struct Part {
        uint64_t offset, length;
        const unsigned char* digest;
    } items[2];
    for (int i = 0; i < 2; ++i) {
        items[i] = {GetU64(footer + 16 + i * 16), GetU64(footer + 24 + i * 16), footer + 48 + i * 32};
        // Compares length with body - offset rather than adding, so a huge offset or length cannot
        // overflow past the check.
        if (items[i].offset > body || items[i].length > body - items[i].offset)
            return Fail(why, "installer footer points outside the file");
    }
    std::string folder;
    if (!MakePartsFolder(roots, folder, why)) {
        *failure = PartsFailure::NoRunnableFolder;
        return false;
    }
    ExtractedParts made{folder, folder + "/tvr_payload.7z", folder + "/7zr"};
    const std::string names[2] = {made.payload, made.archiver};
    for (int i = 0; i < 2; ++i) {
        // O_EXCL never opens a file someone else placed there. The archiver gets 0700 so it can
        // run; the payload gets 0600.
        Fd out{open(names[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, i == 0 ? 0600 : 0700)};
        unsigned char digest[32];
        const bool copied = out.fd >= 0 && CopyHashed(in.fd, items[i].offset, items[i].length, out.fd, digest);
        if (!copied || std::memcmp(digest, items[i].digest, 32) != 0) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            *failure = copied ? PartsFailure::Damaged : PartsFailure::Unreadable;
            if (!copied)
                return Fail(why, std::string("cannot copy the ") + (i == 0 ? "payload" : "archiver") + " out");
            return Fail(why, i == 0 ? "the payload fails its checksum" : "the archiver fails its checksum");
        }
    }
    // parts is written only after both parts pass, so a failed call leaves it untouched.
    parts = made;
    *failure = PartsFailure::None;
    return true;
}

}  // namespace installer
