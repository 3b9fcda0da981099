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

// True when folder may have the table deleted under it, be updated or be
// upgraded: not empty, not a system folder, not the user's home (after
// resolving links), itself no link, and holding the install marker.
bool IsDeletableInstallation(const std::string& folder);

// Deletes every entry of the table under base, pausing pauseMs after each; a
// folder entry goes with its content, links are removed, never followed. Nothing
// happens unless IsDeletableInstallation(base).
void DeleteInstalledFiles(const std::string& base, int pauseMs = 100);

}  // namespace setup
