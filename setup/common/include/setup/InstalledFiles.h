#pragma once
// The files of an installation and the marker that says a folder is one.
//
// Thread contract: no shared state; any thread.
#include <filesystem>
#include <string>

namespace setup {

struct InstalledFile {
    int isFolder;      // 1: a folder, deleted with its content
    const char* path;  // relative to the software folder, "/"-separated; "" ends the table
};

// Generated from the build's one list of installed files, ended by {0, ""}.
extern const InstalledFile kInstalledFiles[];

// The file in the software folder (the program folder's parent) that marks a
// folder as an installation of ours. The set-up programs change nothing in a
// folder without it.
constexpr const char* kInstallMarkerName = ".tolvaren-install";

// True when root (the software folder) holds the marker as a plain file.
bool HasInstallMarker(const std::string& root);

// The software folder an installation recorded: InstallPath without its
// "/bin/TVR" ending; empty when InstallPath does not end so.
std::string SoftwareFolderFromInstallPath(const std::string& installPath);

// True for a folder (links resolved) that is no place for an installation
// whatever it holds: "/", the top folders beside it (/home, /opt, /var, /tmp...)
// and everything below the system's trees (/usr, /bin, /etc, /lib...).
bool IsSystemFolder(const std::filesystem::path& real);

// True for a folder where an installation of ours may live, whether it exists
// yet or not: an absolute path, itself no link and no file, whose real place
// (the links of its existing part resolved) is neither a system folder nor the
// user's home. The one rule of every set-up program: the installer installs
// only into such a folder, and the others accept no other.
bool IsPlaceForInstallation(const std::string& folder);

// True when folder may have the table deleted under it, be updated or be
// upgraded: an existing folder that IsPlaceForInstallation accepts, holding the
// install marker.
bool IsDeletableInstallation(const std::string& folder);

// Deletes every entry of the table under base, pausing pauseMs after each; a
// folder entry goes with its content, links are removed, never followed. Nothing
// happens unless IsDeletableInstallation(base).
void DeleteInstalledFiles(const std::string& base, int pauseMs = 100);

}  // namespace setup
