/*
 * Installs the program's PNG icon into the user's hicolor icon theme, in a folder named for its
 * pixel size, and removes every such copy. PngSize reads the size from the PNG header,
 * InstallProgramIcon uses it to pick "<theme>/<w>x<h>/apps", and DeleteProgramIcons looks for the
 * icon's file name in each size folder.
 */
#include "setup/ProgramIcon.h"

#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "util/Log.h"
#include "util/WholeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace setup {

namespace {

constexpr const char* kLog = "Setup";
constexpr size_t kMaxIconBytes = 4u << 20;

std::string IconFileName() { return std::string(kProgramIconName) + ".png"; }

uint32_t BigEndian32(const std::string& s, size_t at) {
    // Reads four bytes most significant first: bytes 00 00 00 40 give 64.
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

bool PngSize(const std::string& png, int& width, int& height) {
    // Signature, then the IHDR chunk: length 13, type, width, height.
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    // The width sits at bytes 16 to 19 and the height at 20 to 23, so 24 bytes is the least that
    // can hold them.
    if (png.size() < 24 || png.compare(0, 8, kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0)
        return false;
    const uint32_t w = BigEndian32(png, 16), h = BigEndian32(png, 20);
    // Icon themes hold small pictures; anything else is not our icon.
    if (w == 0 || h == 0 || w > 1024 || h > 1024)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

bool InstallProgramIcon(const std::string& softwareFolder) {
    std::string png;
    if (Util::WholeFile::Read(softwareFolder + "/" + kProgramIconFile, kMaxIconBytes, &png) !=
        Util::WholeFile::ReadResult::Read) {
        TVR_LOG_WARN(kLog) << "ProgramIcon | the program's icon is missing.";
        return false;
    }
    int w = 0, h = 0;
    std::string theme;
    if (!PngSize(png, w, h) || !GetSpecialFolder(SpecialFolder::Icons, theme)) {
        TVR_LOG_WARN(kLog) << "ProgramIcon | the program's icon is not a PNG or there is no icon folder.";
        return false;
    }
    // A 48 by 48 icon goes to "<theme>/48x48/apps"; an error making these folders is not checked
    // here and shows only if the write fails.
    const std::string folder = theme + "/" + std::to_string(w) + "x" + std::to_string(h) + "/apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!Util::WholeFile::WriteAtomically(folder + "/" + IconFileName(), png, 0644)) {
        TVR_LOG_WARN(kLog) << "ProgramIcon | cannot write the icon into " << folder;
        return false;
    }
    return true;
}

bool DeleteProgramIcons() {
    std::string theme;
    // Without an icon folder there is nothing to remove, which counts as done.
    if (!GetSpecialFolder(SpecialFolder::Icons, theme))
        return true;
    bool gone = true;
    std::error_code ec;
    for (const auto& size : std::filesystem::directory_iterator(theme, ec)) {
        std::error_code sizeEc;
        // A size folder that is a link is not ours to follow.
        if (!size.is_directory(sizeEc) || size.is_symlink(sizeEc))
            continue;
        const std::string icon = size.path().string() + "/apps/" + IconFileName();
        struct stat st {};
        // A missing icon is skipped; lstat lets a link at the icon's name be found and unlinked as
        // itself.
        if (lstat(icon.c_str(), &st) != 0)
            continue;
        if (unlink(icon.c_str()) != 0)
            gone = false;
    }
    return gone;
}

}  // namespace setup
