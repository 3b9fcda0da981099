#pragma once
// The installer's decisions that depend on nothing but their inputs: the
// installed version against its own, the package name and FID from its file
// name, the silent switch, the folders it proposes and takes, and the disk-space
// limits. The installer's windows and its worker call them; the tests run them
// over tables.
//
// Thread contract: pure functions (the free-space check calls the given
// statvfs); any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <sys/statvfs.h>

namespace installer {

// The switch that runs the installer without any window.
inline constexpr const char* kSilentSwitch = "-Kelvane-mode";

// What the installed version is, compared with the installer's own.
enum class VersionState : int {
    Older = 0,  // an upgrade
    Newer = 1,  // a downgrade, confirmed by the user
    Same = 2,   // a reinstall, confirmed by the user
    None = 3,   // no installed version
};

// Compares installed with own part by part (parts split at "."; each read as its
// leading decimal digits, 0 for none; a missing part counts as 0, so "2.1"
// equals "2.1.0.0"). An empty installed text is None.
VersionState CompareInstalledVersion(const std::string& installed, const std::string& own);

struct PackageNames {
    std::string packageName;  // sent in the statistics record
    std::string fid;          // the registry value FID
};

// From the installer's own path: the file name cut before its last "." (no dot:
// empty); FID is the part after the last "_", cut before its last "(" when the
// first "(" stands after the first character.
PackageNames NamesFromInstallerPath(const std::string& path);

// True when one of the arguments (argv[1..]) is exactly the silent switch.
bool HasSilentSwitch(int argc, const char* const* argv);

// A folder the user picked with the product's own folder appended: "<picked>/<leaf>",
// with exactly one "/" between them.
std::string AppendLeaf(const std::string& picked, const std::string& leaf);

// The software folder an earlier installation recorded: InstallPath without its
// "/bin/TVR" ending; empty when InstallPath does not end so (nothing is then
// taken from it, and nothing deleted under it).
std::string SoftwareFolderFromInstallPath(const std::string& installPath);

// The folder itself or its nearest existing parent (the free space of a folder
// still to be made is its parent's).
std::string NearestExistingFolder(const std::string& folder);

using StatvfsFn = std::function<int(const char* path, struct statvfs* out)>;

// Free megabytes (2^20 bytes) available to the user where folder would live, in
// 64 bits; -1 when they cannot be read.
int64_t FreeMegabytes(const std::string& folder, const StatvfsFn& statfs = ::statvfs);

// The limits: the software needs at least 100 MB, the games at least 1000 MB.
inline constexpr int64_t kSoftwareMinMb = 100;
inline constexpr int64_t kGameMinMb = 1000;
bool EnoughSpace(const std::string& folder, int64_t minMb, const StatvfsFn& statfs = ::statvfs);

// "可用空间：<n>GB" above 1 GiB, else "可用空间：<n>MB".
std::string FreeSpaceText(uint64_t freeBytes);

}  // namespace installer
