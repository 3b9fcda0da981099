#pragma once
// The installer without any window (its silent switch): it installs in every
// case without input, a fresh installation into the default folders, an earlier
// one in place (keeping files outside the installed-file table), and says
// whether the client is installed.
//
// Thread contract: the caller's thread; blocks for the whole installation.
#include <string>

namespace installer {

struct SilentOptions {
    std::string self;       // the installer file (program + payload + archiver + footer)
    std::string tempRoot;   // the last place for the parts' private folder (PartsRoots)
    std::string version;    // this installer's version (VersionNum)
    std::string publisher;  // Publisher
    bool launch = true;     // start the client when installed
    int pauseMs = 100;
};

// 0 when the client is installed, 1 otherwise (why says, for the log).
int SilentInstall(const SilentOptions& options, std::string* why = nullptr);

// The default folders: ~/.local/opt/Tolvaren and ~/Games/Tolvaren.
std::string DefaultSoftwareFolder();
std::string DefaultGameFolder();

}  // namespace installer
