#include "unzip/UnzipAll.h"

#include "EntryName.h"
#include "setup/AddedFiles.h"
#include "setup/InstalledFiles.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using unzipdetail::EntryName;
using setup::StagedSwap;

namespace {

constexpr size_t kBufferSize = 8192;
// Another holder of the destination's lock is a set-up program at work; a
// recovery at a program's start holds it for a moment only.
constexpr int kLockWaitMs = 2000;
constexpr uLong kHostUnix = 3;
// Stored names longer than a cleaned name may be are refused, so one more byte
// than the limit tells them apart.
constexpr size_t kNameCapacity = unzipdetail::kMaxEntryNameBytes + 2;

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

struct Entry {
    EntryName name;
    ZPOS64_T size = 0;
    bool hasMode = false;
    mode_t mode = 0;
};

// minizip opens by name: it gets the name of a descriptor that was checked to
// be a regular file, so a FIFO or a device in the package's place is refused
// instead of holding the update (the name opens that same file again).
unzFile OpenArchive(const std::string& path) {
    const Util::UniqueFd checked = Util::WholeFile::OpenForReading(path);
    return checked.get() < 0 ? nullptr : unzOpen64(("/proc/self/fd/" + std::to_string(checked.get())).c_str());
}

// minizip cannot open an archive of no entries (its directory is only the
// 22-byte end record), which is a valid, empty package.
bool IsEmptyArchive(const std::string& path) {
    const Util::UniqueFd fd = Util::WholeFile::OpenForReading(path);
    if (fd.get() < 0)
        return false;
    unsigned char record[23] = {};
    const ssize_t n = read(fd.get(), record, sizeof(record));
    static const unsigned char kEnd[4] = {'P', 'K', 5, 6};
    if (n != 22 || std::memcmp(record, kEnd, 4) != 0)
        return false;
    for (int i = 4; i < 22; ++i)
        if (record[i] != 0)
            return false;
    return true;
}

int Fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return 0;
}

// Reads the current entry's header and checks its name and kind.
bool ReadEntry(unzFile archive, Entry& entry, std::string& why) {
    unz_file_info64 info{};
    char name[kNameCapacity] = {};
    const int rc = unzGetCurrentFileInfo64(archive, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) {
        why = "unreadable entry header (" + std::to_string(rc) + ")";
        return false;
    }
    if (info.size_filename >= sizeof(name)) {
        why = "entry name longer than 1023 bytes";
        return false;
    }
    const std::string raw(name, info.size_filename);
    if (!unzipdetail::CleanEntryName(raw, entry.name, why)) {
        why += ": \"" + raw + "\"";
        return false;
    }
    entry.size = info.uncompressed_size;
    if ((info.version >> 8) == kHostUnix) {
        const mode_t mode = static_cast<mode_t>(info.external_fa >> 16);
        if (S_ISLNK(mode)) {
            why = "link entry \"" + raw + "\"";
            return false;
        }
        if ((mode & 07777) != 0) {
            entry.hasMode = true;
            entry.mode = mode & 0755;
        }
    }
    return true;
}

// Reads every header first: nothing is written for an archive with one bad entry.
bool CheckAll(unzFile archive, std::vector<Entry>& entries, std::string& why) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
        why = "unreadable archive directory";
        return false;
    }
    if (global.number_entry == 0)
        return true;
    if (unzGoToFirstFile(archive) != UNZ_OK) {
        why = "unreadable first entry";
        return false;
    }
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        Entry entry;
        if (!ReadEntry(archive, entry, why))
            return false;
        entries.push_back(entry);
        if (i + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK) {
            why = "unreadable entry after " + entry.name.relative;
            return false;
        }
    }
    return true;
}

bool EnoughSpace(const std::string& dest, const std::vector<Entry>& entries, std::string& why) {
    unsigned long long total = 0;
    for (const Entry& entry : entries) {
        if (entry.size > ~0ull - total) {
            why = "entry sizes overflow";
            return false;
        }
        total += entry.size;
    }
    struct statvfs fs {};
    if (statvfs(dest.c_str(), &fs) != 0)
        return true;  // unknown: the writes themselves will tell
    const unsigned long long available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (total > available) {
        why = "the package needs " + std::to_string(total) + " bytes, " + std::to_string(available) + " are free";
        return false;
    }
    return true;
}

// Extracts the current entry into path; the bytes must be what the header
// announced and pass the archive's CRC check.
// packageFault tells a failure of the archive's own bytes from one of the destination.
bool ExtractCurrent(unzFile archive, const Entry& entry, const std::string& path, mode_t mode, std::string& why,
                    bool& packageFault) {
    packageFault = false;
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        why = "cannot open entry " + entry.name.relative;
        packageFault = true;
        return false;
    }
    int error = 0;
    const int fd = Util::WholeFile::OpenForWriting(path, O_CREAT | O_TRUNC, 0600, nullptr, &error).release();
    if (fd < 0) {
        why = "cannot write " + path + ": " + (error ? std::strerror(error) : "not a regular file");
        unzCloseCurrentFile(archive);
        return false;
    }
    std::vector<char> buffer(kBufferSize);
    ZPOS64_T written = 0;
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            why = "damaged entry " + entry.name.relative + " (" + std::to_string(n) + ")";
            packageFault = true;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        written += static_cast<ZPOS64_T>(n);
        if (written > entry.size) {
            why = "entry " + entry.name.relative + " is longer than announced";
            packageFault = true;
            ok = false;
            break;
        }
        if (write(fd, buffer.data(), static_cast<size_t>(n)) != n) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
    }
    if (ok && fchmod(fd, mode) != 0) {
        why = "cannot set the mode of " + path;
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    const int closed = unzCloseCurrentFile(archive);  // UNZ_CRCERROR for damaged bytes
    if (ok && closed != UNZ_OK) {
        why = "entry " + entry.name.relative + " fails its check (" + std::to_string(closed) + ")";
        packageFault = true;
        ok = false;
    }
    return ok;
}

// The entries of the package, and the folders on their way, that do not exist
// in dest yet.
std::vector<setup::AddedEntry> NewEntries(const std::string& dest, const std::vector<Entry>& entries) {
    std::vector<setup::AddedEntry> added;
    std::set<std::string> seen;
    for (const Entry& entry : entries) {
        const std::string& rel = entry.name.relative;
        for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
            const std::string folder = rel.substr(0, slash);
            struct stat st {};
            if (seen.insert(folder).second && lstat((dest + "/" + folder).c_str(), &st) != 0)
                added.push_back({true, folder});
        }
        struct stat st {};
        if (!rel.empty() && seen.insert(rel).second && lstat((dest + "/" + rel).c_str(), &st) != 0)
            added.push_back({entry.name.isFolder, rel});
    }
    return added;
}

}  // namespace

int UnzipAll(const std::wstring& archivePath, const std::wstring& destFolder, std::string* error,
             const setup::SwapLock* lock, bool* packageFault) {
    bool faultOfPackage = false;
    if (!packageFault)
        packageFault = &faultOfPackage;
    *packageFault = false;
    // The archive's own bytes fail: the same package fails again wherever it unpacks.
    const auto refuse = [&](const std::string& why) {
        *packageFault = true;
        return Fail(error, why);
    };
    std::string archiveName = Util::StringEncoding::toUtf8(archivePath);
    std::string dest = Util::StringEncoding::toUtf8(destFolder);
    if (archiveName.empty() || archiveName.size() > 1023)
        return Fail(error, "archive path empty or too long");
    while (dest.size() > 1 && dest.back() == '/')
        dest.pop_back();
    if (dest.empty())
        return Fail(error, "no destination folder");

    Archive archive(OpenArchive(archiveName));
    bool empty = !archive && IsEmptyArchive(archiveName);
    if (!archive && !empty) {
        archiveName += ".zip";
        archive.reset(OpenArchive(archiveName));
        empty = !archive && IsEmptyArchive(archiveName);
    }
    if (empty)
        return Util::FilePathUtil::CreatePath(destFolder) ? 1 : Fail(error, "cannot make the destination " + dest);
    if (!archive)
        return refuse("cannot open the archive " + archiveName);

    std::vector<Entry> entries;
    std::string why;
    if (!CheckAll(archive.get(), entries, why))
        return refuse(why);
    if (!Util::FilePathUtil::CreatePath(destFolder))
        return Fail(error, "cannot make the destination " + dest);
    if (!EnoughSpace(dest, entries, why))
        return Fail(error, why);
    if (entries.empty())
        return 1;

    std::unique_ptr<setup::SwapLock> own;
    if (!lock) {
        if (setup::SwapLock::Acquire(dest, kLockWaitMs, own, &why) != setup::SwapLock::Result::Acquired)
            return Fail(error, why);
        lock = own.get();
    } else if (lock->Folder() != dest) {
        return Fail(error, "the lock held is " + lock->Folder() + "'s, not " + dest + "'s");
    }
    StagedSwap swap(*lock);
    if (!swap.Prepare(why))
        return Fail(error, why);
    if (unzGoToFirstFile(archive.get()) != UNZ_OK)
        return refuse("unreadable first entry");
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.name.isFolder) {
            if (!entry.name.relative.empty())
                swap.AddFolder(entry.name.relative);
        } else {
            std::string staged;
            if (!swap.StagedFile(entry.name.relative, staged, why))
                return Fail(error, why);
            const mode_t mode = entry.hasMode ? entry.mode : swap.ExistingMode(entry.name.relative);
            if (!ExtractCurrent(archive.get(), entry, staged, mode, why, *packageFault))
                return Fail(error, why);
            swap.AddFile(entry.name.relative);
        }
        if (i + 1 < entries.size() && unzGoToNextFile(archive.get()) != UNZ_OK)
            return refuse("unreadable entry after " + entry.name.relative);
    }
    // What the package adds where nothing was is recorded before it is put in
    // place: the uninstaller removes it with the installed files.
    if (setup::IsDeletableInstallation(dest) && !setup::RecordAddedFiles(dest, NewEntries(dest, entries), &why))
        return Fail(error, why);
    if (!swap.Commit(why))
        return Fail(error, why);
    return 1;
}
