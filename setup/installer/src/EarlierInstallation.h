#pragma once
// What the registry store says about an earlier installation: the uninstall
// key's InstallPath (the software folder is it without "/bin/TVR"), or, when
// that is empty, an older installation's install_dir (the software folder as
// it stands); and, once a new installation is in place, the clean-up of that
// older installation.
//
// Thread contract: no shared state; any thread (the registry store locks its files).
#include <string>

namespace installer {

struct EarlierInstallation {
    bool found = false;          // InstallPath or install_dir is recorded
    std::string softwareFolder;  // empty when InstallPath names no "/bin/TVR"
    std::string gameFolder;      // GameInstallPath, may be empty
    std::string version;         // VersionNum, may be empty
};

EarlierInstallation ReadEarlierInstallation();

// After an installation into installed succeeded: the older installation that
// install_dir names loses its installed-file table (when it is another folder:
// compared as files, device and inode, so another spelling of installed is
// still installed) and the files its own uninstaller left ("psvince.dll",
// "unins000.exe", "unins000.dat", "unins000.msg"), and its settings keys go.
// Files are deleted only in an installation of ours (install marker); the keys
// go in every case.
void RemoveOlderInstallation(const std::string& installed, int pauseMs);

// True when a and b name the same existing folder (device and inode), however spelt.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace installer
