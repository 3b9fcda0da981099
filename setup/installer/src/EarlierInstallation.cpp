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

void RemoveOlderInstallation(const std::string& installed, int pauseMs) {
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    std::string folder = Read(registry, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty()) {
        struct stat st {};
        const bool gone = lstat(folder.c_str(), &st) != 0 && errno == ENOENT;
        if (!gone && !setup::IsDeletableInstallation(folder))
            return;  // not ours to clean: the record stays
        if (!gone) {
            if (folder != installed)
                setup::DeleteInstalledFiles(folder, pauseMs);
            for (const char* left : {"psvince.dll", "unins000.exe", "unins000.dat", "unins000.msg"})
                unlink((folder + "/" + left).c_str());
        }
    }
    registry.DeleteKey(root, setup::kLegacySettingsKey);
    registry.DeleteKey(root, setup::kLegacyRootKey);
}

}  // namespace installer
