/*
 * Keeps each registry root as a text file named after the root in one folder, with a separate lock
 * file beside it. Reads go through WithFileRead, which takes a shared flock, parses the whole file
 * into a RegistryFile and answers from that in-memory copy. Writes go through WithFileChange,
 * which takes the exclusive lock, loads, applies a change and saves atomically only when something
 * changed. A missing file counts as empty. A file that cannot be parsed is renamed aside before a
 * writer starts afresh, so its contents are never overwritten.
 */
#include "registry/RegistryStore.h"

#include "RegistryFile.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/UniqueFd.h"
#include "util/WholeFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

using Util::StringEncoding;
using Util::UniqueFd;

// Tag for every log line from this file.
constexpr const char* kLog = "Registry";
// Far above what the client and any set-up program write; a bigger file is not ours.
constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;

const wchar_t* RootName(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE";
}

// Holds flock on the root's lock file for its scope. The data file itself is
// replaced by rename, so the lock lives on a file that never is.
class FileLock {
public:
    FileLock(const std::string& path, bool exclusive)
        // Non-blocking open, then only a regular file is locked: a FIFO or a
        // device in the lock file's place never holds the caller.
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)) {
        if (m_fd.get() < 0)
            return;
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            TVR_LOG_ERR(kLog) << "RegistryStore | refused the lock file " << path << ": "
                              << Util::WholeFile::KindOf(st.st_mode) << ", not a regular file";
            return;
        }
        // A shared lock lets readers run together, and an exclusive lock shuts out readers and
        // writers. A signal breaks the wait with EINTR and the loop asks again. Any other error
        // leaves m_locked false.
        while (::flock(m_fd.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR)
                return;
        }
        m_locked = true;
    }
    bool locked() const { return m_locked; }

private:
    UniqueFd m_fd;
    bool m_locked = false;
};

// Missing means the file is absent (ENOENT) and reads as empty. Unusable means it exists but is
// not a regular file, is too big, or fails Parse, so a writer sets it aside. Failed is an I/O
// error where the writer gives up and leaves the file untouched.
enum class LoadResult { Loaded, Missing, Unusable, Failed };

LoadResult Load(const std::string& path, RegistryFile* file) {
    std::string text;
    int error = 0;
    switch (Util::WholeFile::Read(path, kMaxFileBytes, &text, &error)) {
    case Util::WholeFile::ReadResult::Read: break;
    case Util::WholeFile::ReadResult::CannotOpen:
        // Only ENOENT counts as missing. EACCES or any other open error is Failed, so a writer
        // never replaces a file it could not read.
        if (error == ENOENT)
            return LoadResult::Missing;
        TVR_LOG_ERR(kLog) << "RegistryStore | cannot open " << path << ": " << std::strerror(error);
        return LoadResult::Failed;
    case Util::WholeFile::ReadResult::ReadFailed:
        TVR_LOG_ERR(kLog) << "RegistryStore | cannot read " << path << ": " << std::strerror(error);
        return LoadResult::Failed;
    case Util::WholeFile::ReadResult::NotAFile:
    case Util::WholeFile::ReadResult::TooLarge:
        TVR_LOG_ERR(kLog) << "RegistryStore | " << path << " is not a registry file of at most " << kMaxFileBytes
                          << " bytes";
        return LoadResult::Unusable;
    }
    std::string why;
    // Parse's error text names the bad line, and Parse leaves the RegistryFile empty on failure.
    if (!file->Parse(text, &why)) {
        TVR_LOG_ERR(kLog) << "RegistryStore | " << path << " cannot be read, " << why;
        return LoadResult::Unusable;
    }
    return LoadResult::Loaded;
}

// Renames an unusable file out of the way, to a name no other file has.
bool SetAside(const std::string& path) {
    // The new name is "<path>.bad-YYYYmmdd-HHMMSS". If that name is taken, "-1", "-2", and so on
    // are appended, so two set-asides in the same second keep both files.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string aside = path + ".bad-" + stamp;
    for (int i = 1; ::access(aside.c_str(), F_OK) == 0; ++i)
        aside = path + ".bad-" + stamp + "-" + std::to_string(i);
    // If the rename fails the writer aborts, so the unreadable file is neither lost nor
    // overwritten.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        TVR_LOG_ERR(kLog) << "RegistryStore | cannot set " << path << " aside: " << std::strerror(errno);
        return false;
    }
    TVR_LOG_WARN(kLog) << "RegistryStore | kept the unreadable file as " << aside;
    return true;
}

// Temporary files of saves that were killed half-way; only called with the
// exclusive lock held, so none of them is being written.
void RemoveStaleTemporaries(const std::string& folder, const std::string& fileName) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // The folder always ends in '/', so folder plus entry name is a full path. Every entry
    // starting with "<root>.txt.tmp-" is removed.
    const std::string prefix = fileName + ".tmp-";
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlink((folder + e->d_name).c_str());
    }
    ::closedir(dir);
}

bool SaveAtomically(const std::string& path, const std::string& text) {
    int error = 0;
    if (!Util::WholeFile::WriteAtomically(path, text, 0600, &error)) {
        TVR_LOG_ERR(kLog) << "RegistryStore | cannot save " << path << ": " << std::strerror(error);
        return false;
    }
    return true;
}

// Does the same as NormalizeKey but logs the refused path. Used on the write path; reads refuse
// bad keys silently.
bool ValidKey(const std::wstring& key, std::wstring* normalized) {
    if (RegistryFile::NormalizeKey(key, normalized))
        return true;
    TVR_LOG_ERR(kLog) << "RegistryStore | refused the key path " << StringEncoding::toUtf8(key);
    return false;
}

}  // namespace

RegistryStore::RegistryStore() : RegistryStore(Util::FilePathUtil::GetAppDataConfigPath() + L"registry/") {}

RegistryStore::RegistryStore(std::wstring folder) : m_folder(std::move(folder)) {
    // The trailing '/' lets FilePath and the lock and temporary paths append names directly. An
    // empty folder becomes "/".
    if (m_folder.empty() || m_folder.back() != L'/')
        m_folder += L'/';
}

// Matching is exact and case-sensitive, and accepts the long and the short name of each root.
std::optional<RegistryRoot> RegistryStore::ParseRoot(std::wstring_view name) {
    if (name == L"HKEY_CURRENT_USER" || name == L"HKCU")
        return RegistryRoot::CurrentUser;
    if (name == L"HKEY_LOCAL_MACHINE" || name == L"HKLM")
        return RegistryRoot::LocalMachine;
    return std::nullopt;
}

// Drops one leading backslash, then takes everything up to the next backslash as the root. For
// example, "HKLM" gives root "HKLM" and subkey "". "\\\\x" leaves a leading backslash, so the root
// is empty and the call fails. The root is not checked against ParseRoot.
bool RegistryStore::SplitKeyPath(std::wstring_view fullPath, std::wstring* rootName, std::wstring* subkey) {
    if (!fullPath.empty() && fullPath.front() == L'\\')
        fullPath.remove_prefix(1);
    const size_t slash = fullPath.find(L'\\');
    const std::wstring_view root = fullPath.substr(0, slash);
    if (root.empty())
        return false;
    *rootName = std::wstring(root);
    *subkey = slash == std::wstring_view::npos ? std::wstring() : std::wstring(fullPath.substr(slash + 1));
    return true;
}

std::wstring RegistryStore::FilePath(RegistryRoot root) const { return m_folder + RootName(root) + L".txt"; }

namespace {

// Reads the root's file under a shared lock and hands it to read.
template <typename Result>
Result WithFileRead(const std::wstring& folder, RegistryRoot root, const std::wstring& key, Result empty,
                    const std::function<Result(const RegistryFile&, const std::wstring&)>& read) {
    std::wstring k;
    if (!RegistryFile::NormalizeKey(key, &k))
        return empty;
    // The lock file and the data file share this base and differ only in extension.
    const std::string base = StringEncoding::toUtf8(folder) + StringEncoding::toUtf8(RootName(root));
    RegistryFile file;
    {
        // Without the folder there is no file either, and a read creates nothing.
        if (::access(StringEncoding::toUtf8(folder).c_str(), F_OK) != 0)
            return empty;
        FileLock lock(base + ".lock", false);
        // A failed lock, for example a FIFO in place of the lock file, does not stop the read. The
        // data file is replaced by rename, so the read still sees a whole file.
        if (!lock.locked())
            TVR_LOG_WARN(kLog) << "RegistryStore | reading " << base << ".txt without its lock";
        // Missing, unusable and failed files all read as "nothing". A read never sets a file aside
        // or creates one.
        if (Load(base + ".txt", &file) != LoadResult::Loaded)
            return empty;
    }
    // The lock is released when the block above ends, so read works on the in-memory copy without
    // holding it.
    return read(file, k);
}

}  // namespace

// Changes the root's file under the exclusive lock: load, change, save when
// change reports that something changed. Returns change's answer, or false when
// the file cannot be loaded or saved.
static bool WithFileChange(const std::wstring& folder, RegistryRoot root, const std::wstring& key,
                           const std::function<bool(RegistryFile&, const std::wstring&, bool* changed)>& change) {
    std::wstring k;
    if (!ValidKey(key, &k))
        return false;
    // Creating the folder comes after key validation, so a refused key leaves the disk untouched.
    if (!Util::FilePathUtil::CreatePath(folder)) {
        TVR_LOG_ERR(kLog) << "RegistryStore | cannot create " << StringEncoding::toUtf8(folder);
        return false;
    }
    const std::string dir = StringEncoding::toUtf8(folder);
    const std::string fileName = StringEncoding::toUtf8(RootName(root)) + ".txt";
    // The exclusive lock is held from before the load until after the save. Without it, two
    // writers could each load the same old file and the later save would drop the other's change.
    FileLock lock(dir + StringEncoding::toUtf8(RootName(root)) + ".lock", true);
    if (!lock.locked()) {
        TVR_LOG_ERR(kLog) << "RegistryStore | cannot lock " << dir << fileName << ": " << std::strerror(errno);
        return false;
    }
    RegistryFile file;
    // For Missing and Unusable the change applies to an empty RegistryFile. After a set-aside, the
    // new file holds only what this change writes.
    switch (Load(dir + fileName, &file)) {
    case LoadResult::Loaded:
    case LoadResult::Missing: break;
    case LoadResult::Unusable:
        if (!SetAside(dir + fileName))
            return false;
        break;
    case LoadResult::Failed: return false;
    }
    bool changed = false;
    const bool result = change(file, k, &changed);
    // Nothing is saved when nothing changed, for example CreateKey on an existing key or
    // DeleteValue of an absent name.
    if (!changed)
        return result;
    RemoveStaleTemporaries(dir, fileName);
    // True only when both the save and the change succeeded.
    return SaveAtomically(dir + fileName, file.Serialize(RootName(root))) && result;
}

bool RegistryStore::ReadString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                               std::wstring* text) const {
    const auto v = ReadValue(root, key, name);
    // Any type other than Dword is read as text.
    if (!v || v->type == RegistryValueType::Dword)
        return false;
    *text = v->text;
    return true;
}

bool RegistryStore::ReadDword(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                              uint32_t* value) const {
    const auto v = ReadValue(root, key, name);
    if (!v || v->type != RegistryValueType::Dword)
        return false;
    *value = v->dword;
    return true;
}

std::optional<RegistryValue> RegistryStore::ReadValue(RegistryRoot root, const std::wstring& key,
                                                      const std::wstring& name) const {
    return WithFileRead<std::optional<RegistryValue>>(
        m_folder, root, key, std::nullopt,
        [&](const RegistryFile& file, const std::wstring& k) -> std::optional<RegistryValue> {
            const RegistryValue* v = file.FindValue(k, name);
            return v ? std::optional<RegistryValue>(*v) : std::nullopt;
        });
}

bool RegistryStore::KeyExists(RegistryRoot root, const std::wstring& key) const {
    return WithFileRead<bool>(m_folder, root, key, false,
                              [](const RegistryFile& file, const std::wstring& k) { return file.KeyExists(k); });
}

std::vector<std::wstring> RegistryStore::EnumSubkeys(RegistryRoot root, const std::wstring& key) const {
    return WithFileRead<std::vector<std::wstring>>(
        m_folder, root, key, {}, [](const RegistryFile& file, const std::wstring& k) { return file.Subkeys(k); });
}

std::vector<RegistryValue> RegistryStore::EnumValues(RegistryRoot root, const std::wstring& key) const {
    return WithFileRead<std::vector<RegistryValue>>(
        m_folder, root, key, {}, [](const RegistryFile& file, const std::wstring& k) {
            const RegistryFile::Key* found = file.FindKey(k);
            return found ? found->values : std::vector<RegistryValue>();
        });
}

bool RegistryStore::WriteString(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                                const std::wstring& text, RegistryValueType type) {
    // A Dword type is refused here without touching the file; numbers go through WriteDword.
    if (type == RegistryValueType::Dword)
        return false;
    return WithFileChange(m_folder, root, key, [&](RegistryFile& file, const std::wstring& k, bool* changed) {
        RegistryValue v;
        v.name = name;
        v.type = type;
        v.text = text;
        file.SetValue(k, std::move(v));
        *changed = true;
        return true;
    });
}

bool RegistryStore::WriteDword(RegistryRoot root, const std::wstring& key, const std::wstring& name,
                               uint32_t value) {
    return WithFileChange(m_folder, root, key, [&](RegistryFile& file, const std::wstring& k, bool* changed) {
        RegistryValue v;
        v.name = name;
        v.type = RegistryValueType::Dword;
        v.dword = value;
        file.SetValue(k, std::move(v));
        *changed = true;
        return true;
    });
}

bool RegistryStore::CreateKey(RegistryRoot root, const std::wstring& key) {
    return WithFileChange(m_folder, root, key, [](RegistryFile& file, const std::wstring& k, bool* changed) {
        // Marks a change only when the key has no entry yet. It returns true either way.
        if (!file.FindKey(k)) {
            file.CreateKey(k);
            *changed = true;
        }
        return true;
    });
}

bool RegistryStore::DeleteValue(RegistryRoot root, const std::wstring& key, const std::wstring& name) {
    return WithFileChange(m_folder, root, key, [&](RegistryFile& file, const std::wstring& k, bool* changed) {
        *changed = file.DeleteValue(k, name);
        return *changed;
    });
}

bool RegistryStore::DeleteKey(RegistryRoot root, const std::wstring& key) {
    return WithFileChange(m_folder, root, key, [](RegistryFile& file, const std::wstring& k, bool* changed) {
        *changed = file.DeleteKey(k);
        return *changed;
    });
}

}  // namespace Platform
