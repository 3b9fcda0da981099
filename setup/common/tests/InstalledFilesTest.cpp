// The installed-file table's deletion and the tree deletion under links.
#include "setup/InstalledFiles.h"
#include "setup/ShellFolders.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Every test works below HOME, which is read anew on each call.
fs::path Home() { return fs::path(std::getenv("HOME")); }

// Creates any missing parent folders and writes a single byte, replacing any content.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(InstalledFiles, TheTableNamesTheProgramsAndEnds) {
    bool client = false, updater = false, skin = false;
    int rows = 0;
    // The table ends at its first row with an empty path. Every earlier row must be relative and
    // free of "..", and the three programs must appear with the right kind, file or folder.
    for (const setup::InstalledFile* f = setup::kInstalledFiles; f->path[0]; ++f, ++rows) {
        client |= std::string(f->path) == "bin/TVR" && !f->isFolder;
        updater |= std::string(f->path) == "bin/TvrUpdate" && !f->isFolder;
        skin |= std::string(f->path) == "bin/skin" && f->isFolder;
        EXPECT_EQ(std::string(f->path).find(".."), std::string::npos);
        EXPECT_NE(f->path[0], '/');
    }
    EXPECT_TRUE(client && updater && skin);
    EXPECT_GT(rows, 10);
}

TEST(InstalledFiles, DeletesTheTableOnlyUnderAMarkedRoot) {
    const fs::path root = Home() / "soft";
    Touch(root / "bin" / "TVR");
    Touch(root / "bin" / "skin" / "TVR.ui");
    Touch(root / "bin" / "user-file.txt");
    const fs::path outside = Home() / "outside";
    Touch(outside / "precious");
    fs::create_directory_symlink(outside, root / "bin" / "skin" / "link");

    // Without the marker file in root, deleting must change nothing; an empty root is also
    // accepted, with no effect.
    setup::DeleteInstalledFiles(root.string(), 0);  // no marker: nothing happens
    EXPECT_TRUE(fs::exists(root / "bin" / "TVR"));
    setup::DeleteInstalledFiles("", 0);

    Touch(root / setup::kInstallMarkerName);
    EXPECT_TRUE(setup::HasInstallMarker(root.string()));
    // Once the root is marked, the table's entries go, including the skin folder with the link
    // inside it. A file the table does not name stays, and so does the folder the link points to.
    setup::DeleteInstalledFiles(root.string(), 0);
    EXPECT_FALSE(fs::exists(root / "bin" / "TVR"));
    EXPECT_FALSE(fs::exists(root / "bin" / "skin"));
    EXPECT_TRUE(fs::exists(root / "bin" / "user-file.txt"));
    EXPECT_TRUE(fs::exists(outside / "precious"));
}

// A link on the way below the marked root is removed as a link at most; what
// it points to keeps every file, whichever step of the path the link takes.
TEST(InstalledFiles, ALinkOnTheWayIsNeverFollowed) {
    // Each case replaces one step of the path, a folder or a table file, with a link into a target
    // that holds the same names.
    const struct {
        const char* what;
        const char* linkAt;  // relative to the root
    } cases[] = {
        {"bin is a link", "bin"},
        {"skin is a link", "bin/skin"},
        {"a file of the table is a link", "bin/settings.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = Home() / "linked-bin";
        const fs::path target = Home() / "someone-elses";
        // Both folders are rebuilt for every case, so a link left by the previous case cannot
        // affect the next.
        fs::remove_all(root);
        fs::remove_all(target);
        Touch(target / "TVR");
        Touch(target / "settings.ini");
        Touch(target / "skin" / "TVR.ui");
        Touch(root / setup::kInstallMarkerName);
        Touch(root / "bin" / "TVR");
        // Removes whatever Touch made at that place before the link takes it; in the "bin" case
        // this removes bin/TVR with it.
        fs::remove_all(root / c.linkAt);
        // A file of the table needs a file link; the folders need a directory link.
        if (std::string(c.linkAt) == "bin/settings.ini")
            fs::create_symlink(target / "settings.ini", root / c.linkAt);
        else
            fs::create_directory_symlink(target, root / c.linkAt);

        setup::DeleteInstalledFiles(root.string(), 0);
        EXPECT_TRUE(fs::exists(target / "TVR"));
        EXPECT_TRUE(fs::exists(target / "settings.ini"));
        EXPECT_TRUE(fs::exists(target / "skin" / "TVR.ui"));
        // With bin itself a link, root/bin/TVR resolves to target/TVR, which must stay, so these
        // two checks apply only to the other cases.
        if (std::string(c.linkAt) != "bin") {
            // symlink_status tests the link itself, not what it points to.
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / c.linkAt)));  // the link itself went
            EXPECT_FALSE(fs::exists(root / "bin" / "TVR"));
        }
    }
}

TEST(InstalledFiles, AMarkerThatIsALinkDoesNotCount) {
    const fs::path root = Home() / "linked";
    fs::create_directories(root);
    Touch(Home() / "real-marker");
    // The marker exists only as a link to a real file elsewhere, so the root counts as unmarked.
    fs::create_symlink(Home() / "real-marker", root / setup::kInstallMarkerName);
    EXPECT_FALSE(setup::HasInstallMarker(root.string()));
}

TEST(InstalledFiles, NeverTheHomeTheRootOrALink) {
    // HOME is refused even when marked, also when spelled with a trailing slash, so bin/TVR must
    // survive both calls.
    Touch(Home() / setup::kInstallMarkerName);  // a marker in HOME does not make it an installation
    Touch(Home() / "bin" / "TVR");
    setup::DeleteInstalledFiles(Home().string(), 0);
    setup::DeleteInstalledFiles(Home().string() + "/", 0);
    EXPECT_TRUE(fs::exists(Home() / "bin" / "TVR"));
    // The filesystem root and a relative path are refused outright; a marked absolute folder is
    // accepted, but a link to it is not.
    EXPECT_FALSE(setup::IsDeletableInstallation("/"));
    EXPECT_FALSE(setup::IsDeletableInstallation("relative"));
    const fs::path real = Home() / "real-install";
    Touch(real / setup::kInstallMarkerName);
    EXPECT_TRUE(setup::IsDeletableInstallation(real.string()));
    fs::create_directory_symlink(real, Home() / "linked-install");
    EXPECT_FALSE(setup::IsDeletableInstallation((Home() / "linked-install").string()));
    // Removes the marker so HOME is left unmarked.
    fs::remove(Home() / setup::kInstallMarkerName);

    // A path ending in bin/TVR gives the folder two levels up. An empty path, one at the
    // filesystem root, a longer or differently cased name, or a path without bin/TVR each give an
    // empty string.
    EXPECT_EQ(setup::SoftwareFolderFromInstallPath("/home/u/.local/opt/Tolvaren/bin/TVR"), "/home/u/.local/opt/Tolvaren");
    for (const char* bad : {"", "/bin/TVR", "/home/u/bin/TVRx", "/home/u/bin/tvr", "/home/u"})
        EXPECT_EQ(setup::SoftwareFolderFromInstallPath(bad), "") << bad;
}

TEST(ShellFolders, DeleteTreeNeverFollowsALink) {
    const fs::path outside = Home() / "keep";
    Touch(outside / "file");
    const fs::path tree = Home() / "tree";
    Touch(tree / "a" / "b" / "c");
    // The link inside the tree is removed as a link; the file in the folder it names stays.
    fs::create_directory_symlink(outside, tree / "a" / "to-keep");
    EXPECT_TRUE(setup::DeleteTree(tree.string()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "file"));

    // The folder named is itself a link: refused, nothing deleted.
    fs::create_directory_symlink(outside, Home() / "alias");
    EXPECT_FALSE(setup::DeleteTree((Home() / "alias").string()));
    EXPECT_TRUE(fs::exists(outside / "file"));
    // A path that never existed counts as deleted.
    EXPECT_TRUE(setup::DeleteTree((Home() / "never-was").string()));
}

TEST(ShellFolders, ShortcutsAreDesktopEntriesReplacedInPlace) {
    std::string menu;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu));
    const std::string link = menu + "/Tolvaren.desktop";
    Platform::DesktopEntry entry;
    // A non-ASCII name and an executable path with a space check that the entry survives the round
    // trip through the file.
    entry.name = L"托瓦伦";
    entry.exec = {L"/home/u/My Games/bin/TVR"};
    EXPECT_FALSE(setup::ShortcutExists(setup::SpecialFolder::Applications, "Tolvaren.desktop"));
    ASSERT_TRUE(setup::CreateShortcut(link, entry));
    EXPECT_TRUE(setup::ShortcutExists(setup::SpecialFolder::Applications, "Tolvaren.desktop"));
    // A second create with other arguments must replace the file, which is checked by reading the
    // exec list back.
    entry.exec = {L"/opt/other/TVR", L"-autorun"};
    ASSERT_TRUE(setup::CreateShortcut(link, entry));  // an existing shortcut is replaced
    const auto read = Platform::DesktopEntryFile::Read(Util::StringEncoding::fromUtf8(link));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->exec, entry.exec);
    EXPECT_TRUE(setup::DeleteShortcut(setup::SpecialFolder::Applications, "Tolvaren.desktop"));
    EXPECT_FALSE(fs::exists(link));
    // A name with a parent step must be refused rather than reaching outside the applications
    // folder.
    EXPECT_FALSE(setup::DeleteShortcut(setup::SpecialFolder::Applications, "../escape.desktop"));
}

TEST(ShellFolders, SpecialFoldersFollowXdg) {
    std::string path;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, path));
    // The paths follow XDG_DATA_HOME and XDG_CONFIG_HOME from the environment; the desktop folder
    // only has to be non-empty.
    EXPECT_EQ(path, std::string(std::getenv("XDG_DATA_HOME")) + "/applications");
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Autostart, path));
    EXPECT_EQ(path, std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart");
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Desktop, path));
    EXPECT_FALSE(path.empty());
}

}  // namespace
