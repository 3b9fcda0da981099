// The installer's rules over tables: version states, package names and FID, the
// silent switch, folders, and the disk limits on an injected statvfs.
#include "InstallRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using installer::VersionState;

namespace {

TEST(InstallRules, InstalledVersionAgainstOurs) {
    const struct {
        const char* installed;
        VersionState state;
    } cases[] = {
        {"2.1.0.3205", VersionState::Newer}, {"2.1.0.3203", VersionState::Older},
        {"2.1.0.3204", VersionState::Same},  {"2.2.0.0", VersionState::Newer},
        {"2.0.2.0", VersionState::Older},    {"10.0.0.0", VersionState::Newer},  // numbers, not texts
        {"2.1", VersionState::Older},        {"2.1.0.3204.0", VersionState::Same},
        {"2.1.0.3204.1", VersionState::Newer}, {"", VersionState::None},
        {"x.y", VersionState::Older},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer::CompareInstalledVersion(c.installed, "2.1.0.3204"), c.state) << c.installed;
    EXPECT_EQ(installer::CompareInstalledVersion("2.1", "2.1.0.0"), VersionState::Same);
}

// The package name is the file name without ".run", and FID is what follows "tvr_main_setup_" up
// to "(". Without that prefix, FID is the whole package name ("setup" for "tvr_main_setup.run").
// Without ".run", both are empty.
TEST(InstallRules, PackageNameAndFidFromTheInstallersFileName) {
    const struct {
        const char* path;
        const char* package;
        const char* fid;
    } cases[] = {
        {"/home/u/Downloads/tvr_main_setup_abc(1).run", "tvr_main_setup_abc(1)", "abc"},
        {"tvr_main_setup_abc.run", "tvr_main_setup_abc", "abc"},
        {"/x/tvr_main_setup.run", "tvr_main_setup", "setup"},
        {"/x/tvr_main_setup_(2).run", "tvr_main_setup_(2)", "(2)"},
        {"/x.d/tvr_main_setup", "", ""},
        {"/x/setup.tar.run", "setup.tar", "setup.tar"},
    };
    for (const auto& c : cases) {
        const installer::PackageNames names = installer::NamesFromInstallerPath(c.path);
        EXPECT_EQ(names.packageName, c.package) << c.path;
        EXPECT_EQ(names.fid, c.fid) << c.path;
    }
}

TEST(InstallRules, SilentSwitchIsExact) {
    // Puts a program name in argv[0] so each listed text is a real argument.
    const auto silent = [](std::vector<const char*> args) {
        args.insert(args.begin(), "tvr_main_setup.run");
        return installer::HasSilentSwitch(static_cast<int>(args.size()), args.data());
    };
    EXPECT_TRUE(silent({"-Kelvane-mode"}));
    EXPECT_TRUE(silent({"a", "-Kelvane-mode", "b"}));
    EXPECT_FALSE(silent({"-kelvane-mode"}));
    // The match is exact: case differs or a longer word fails.
    EXPECT_FALSE(silent({"-Kelvane-mode2"}));
    EXPECT_FALSE(silent({}));
    const char* self[] = {"-Kelvane-mode"};
    EXPECT_FALSE(installer::HasSilentSwitch(1, self));  // the program's own name does not count
}

TEST(InstallRules, Folders) {
    // Trailing slashes collapse to one separator, and the root folder yields "/tvrgame", not
    // "//tvrgame".
    EXPECT_EQ(installer::AppendLeaf("/home/u/opt/", "Tolvaren"), "/home/u/opt/Tolvaren");
    EXPECT_EQ(installer::AppendLeaf("/home/u/opt", "Tolvaren"), "/home/u/opt/Tolvaren");
    EXPECT_EQ(installer::AppendLeaf("/home/u/opt///", "Tolvaren"), "/home/u/opt/Tolvaren");
    EXPECT_EQ(installer::AppendLeaf("/", "tvrgame"), "/tvrgame");

    // Only a path ending exactly in "/bin/TVR" with a non-root folder before it gives a folder. A
    // case difference, "..", an extra suffix or an empty folder part gives "".
    EXPECT_EQ(installer::SoftwareFolderFromInstallPath("/home/u/.local/opt/Tolvaren/bin/TVR"),
              "/home/u/.local/opt/Tolvaren");
    EXPECT_EQ(installer::SoftwareFolderFromInstallPath("/home/u/My Games/T/bin/TVR"), "/home/u/My Games/T");
    for (const char* bad : {"", "/bin/TVR", "/home/u", "/home/u/bin/TVR/..", "/home/u/bin/TVRx", "/", "/home/u/bin/tvr"})
        EXPECT_EQ(installer::SoftwareFolderFromInstallPath(bad), "") << bad;

    // Needs HOME to exist; a missing path walks up to its nearest existing ancestor, ending at
    // "/".
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(installer::NearestExistingFolder(home + "/not/yet/made"), home);
    EXPECT_EQ(installer::NearestExistingFolder("/no-such-folder-here"), "/");
}

TEST(InstallRules, DiskLimitsIn64Bits) {
    uint64_t freeMb = 0;
    std::string asked;
    // Each megabyte is 256 blocks of 4096 bytes. For example, freeMb 100 gives f_bavail 25600, and
    // 25600 × 4096 = 104857600 bytes, or 100 MB.
    const installer::StatvfsFn fake = [&](const char* path, struct statvfs* out) {
        asked = path;
        *out = {};
        out->f_frsize = 4096;
        out->f_bavail = freeMb * 256;
        return 0;
    };
    const struct {
        uint64_t mb;
        int64_t min;
        bool ok;
    } cases[] = {{99, installer::kSoftwareMinMb, false},   {100, installer::kSoftwareMinMb, true},
                 {999, installer::kGameMinMb, false},      {1000, installer::kGameMinMb, true},
                 {8ull << 20, installer::kGameMinMb, true},  // 8 TiB: past 32 bits of megabytes' bytes
                 {0, installer::kSoftwareMinMb, false}};
    const std::string home = std::getenv("HOME");
    for (const auto& c : cases) {
        freeMb = c.mb;
        EXPECT_EQ(installer::EnoughSpace(home + "/Games/Tolvaren", c.min, fake), c.ok) << c.mb;
        // The game folder is not made yet, so statvfs is asked about the home folder.
        EXPECT_EQ(asked, home);  // the nearest folder that exists
    }
    // 4 << 30 MB gives f_bavail 2^40, and the result must come back as exactly 2^32 megabytes.
    freeMb = 4ull << 30;  // 4 PiB in megabytes: the bytes overflow 64 bits only in a narrow product
    EXPECT_EQ(installer::FreeMegabytes(home, fake), static_cast<int64_t>(4ull << 30));
    // A failing statvfs or an empty path both count as not enough space.
    const installer::StatvfsFn failing = [](const char*, struct statvfs*) { return -1; };
    EXPECT_FALSE(installer::EnoughSpace(home, 1, failing));
    EXPECT_FALSE(installer::EnoughSpace("", 1, fake));

    // 5 GiB is shown in GB, while 1 GiB and 900 MiB are shown in MB.
    EXPECT_EQ(installer::FreeSpaceText(5ull << 30), "可用空间：5GB");
    EXPECT_EQ(installer::FreeSpaceText(1ull << 30), "可用空间：1024MB");
    EXPECT_EQ(installer::FreeSpaceText(900ull << 20), "可用空间：900MB");
}

}  // namespace
