#include "EarlierInstallation.h"

#include "registry/RegistryStore.h"
#include "setup/InstalledFiles.h"
#include "setup/SetupNames.h"
#include "util/StringEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace installer {

namespace {

std::string Read(const Platform::RegistryStore& registry, const wchar_t* key, const wchar_t* name) {
    std::wstring text;
    registry.ReadString(Platform::RegistryRoot::LocalMachine, key, name, &text);
    return Util::StringEncoding::toUtf8(text);
}

}  // namespace

EarlierInstallation ReadEarlierInstallation() {
    Platform::RegistryStore registry;
    EarlierInstallation earlier;
    const std::string installPath = Read(registry, setup::kUninstallKey, setup::kInstallPathValue);
    earlier.gameFolder = Read(registry, setup::kUninstallKey, setup::kGameInstallPathValue);
    earlier.version = Read(registry, setup::kUninstallKey, setup::kVersionNumValue);
    if (!installPath.empty()) {
        earlier.found = true;
        earlier.softwareFolder = setup::SoftwareFolderFromInstallPath(installPath);
        return earlier;
    }
    earlier.softwareFolder = Read(registry, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue);
    while (earlier.softwareFolder.size() > 1 && earlier.softwareFolder.back() == '/')
        earlier.softwareFolder.pop_back();
    earlier.found = !earlier.softwareFolder.empty();
    return earlier;
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void RemoveOlderInstallation(const std::string& installed, int pauseMs) {
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    std::string folder = Read(registry, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Its files go only from an installation of ours; a folder that is not
    // (an older installer wrote no marker) keeps them.
    if (!folder.empty() && setup::IsDeletableInstallation(folder)) {
        // The same folder may be spelt another way ("//", a linked parent): the
        // client just installed there stays.
        if (!SameFolder(folder, installed))
            setup::DeleteInstalledFiles(folder, pauseMs);
        for (const char* left : {"psvince.dll", "unins000.exe", "unins000.dat", "unins000.msg"})
            unlink((folder + "/" + left).c_str());
    }
    // The record goes either way: the new installation has taken its place,
    // and a record left behind would offer the old folder at every install.
    registry.DeleteKey(root, setup::kLegacySettingsKey);
    registry.DeleteKey(root, setup::kLegacyRootKey);
}

}  // namespace installer
