/*
 * Reads a folder path from the registry store and accepts it only when it names an existing
 * directory. The key path is split at its first backslash into a root name and a subkey.
 */
#include "library/CRegistryOperate.h"

#include "registry/RegistryStore.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>

namespace {
// The value buffer holds 255 characters with the terminator.
constexpr size_t kValueBufferChars = 255;
}  // namespace

CRegistryOperate::CRegistryOperate() = default;

CRegistryOperate::CRegistryOperate(std::wstring folder) : m_folder(std::move(folder)) {}

bool CRegistryOperate::ReadRegValue(const std::wstring& keyPath, const std::wstring& valueName,
                                    std::wstring& folder) const
{
    if (keyPath.empty() || valueName.empty())
        return false;
    std::wstring_view path = keyPath;
    if (path.front() == L'\\')
        path.remove_prefix(1);
    // Example: \HKEY_CURRENT_USER\Software\X gives the root HKEY_CURRENT_USER and the subkey
    // Software\X. A path with no backslash gives an empty subkey.
    const size_t slash = path.find(L'\\');
    const std::wstring rootName(path.substr(0, slash));
    const std::wstring subkey(slash == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(slash + 1)));

    // Any root name not listed, whether HKEY_LOCAL_MACHINE or unknown, reads from LocalMachine.
    Platform::RegistryRoot root = Platform::RegistryRoot::LocalMachine;
    if (rootName == L"HKEY_CURRENT_USER")
        root = Platform::RegistryRoot::CurrentUser;
    else if (rootName == L"HKEY_CLASSES_ROOT" || rootName == L"HKEY_CURRENT_CONFIG" || rootName == L"HKEY_USERS")
        return false;

    const Platform::RegistryStore store = m_folder.empty() ? Platform::RegistryStore() : Platform::RegistryStore(m_folder);
    std::wstring text;
    if (!store.ReadString(root, subkey, valueName, &text) || text.size() >= kValueBufferChars)
        return false;
    // folder is assigned before the emptiness and directory checks, so it can change even when
    // false is returned.
    folder = text;
    if (folder.empty())
        return false;
    struct stat st{};
    const std::string narrow = Util::StringEncoding::toUtf8(folder);
    return ::stat(narrow.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
