// The uninstaller's removal in a sandbox HOME with a copied installation whose
// client (fake_tvr) runs, against the development platform for its record.
#include "UninstallWork.h"

#include "UninstallDialog.h"

#include "DevServerEnvironment.h"
#include "SetupSandbox.h"
#include "ZipWriter.h"
#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "registry/RegistryStore.h"
#include "setup/AddedFiles.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"
#include "util/Settings.h"
#include "unzip/UnzipAll.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <map>

namespace fs = std::filesystem;
using setuptest::WriteFile;

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

std::string Utf8(const std::wstring& w) { return Util::StringEncoding::toUtf8(w); }
std::wstring Wide(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::g_server->writeClientSettings({{"FeedbackHost", servertest::g_server->httpsBase()}});
        Util::Settings::Reload();
        servertest::g_server->clearRequests();
        m_inst = setuptest::MakeInstallation("soft", {}, FAKE_TVR_PATH);
        WriteFile(m_inst.bin / "skin" / "TVR.ui", "skin");
        WriteFile(m_inst.bin / "libTvrComm.so", "lib");
        WriteFile(m_inst.bin / "TvrPlugin.xml", "<appplugins/>");
        WriteFile(m_inst.root / "Uninstall", "the uninstaller");
        WriteFile(m_inst.bin / "user-notes.txt", "mine");
        WriteFile(setuptest::Home() / "Games" / "Tolvaren" / "game.bin", "a game");
        hooks.pauseMs = 0;
        hooks.closeWaitMs = 500;
        hooks.openPage = [this](const std::wstring& url) {
            opened.push_back(Utf8(url));
            return true;
        };
    }
    void TearDown() override { setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 200); }

    void Register(const std::string& installPath) {
        Platform::RegistryStore registry;
        ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey,
                                         setup::kInstallPathValue, Wide(installPath)));
        ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey,
                                         setup::kGameInstallPathValue, Wide((setuptest::Home() / "Games/Tolvaren").string())));
    }
    void MakeEntries() {
        Platform::DesktopEntry client;
        client.name = setup::kClientEntryTitle;
        client.exec = {(m_inst.bin / "TVR").wstring()};
        Platform::DesktopEntry remover;
        remover.name = setup::kUninstallEntryTitle;
        remover.exec = {(m_inst.root / "Uninstall").wstring()};
        std::string desktop, menu;
        ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Desktop, desktop));
        ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu));
        m_entries = {desktop + "/" + Utf8(Platform::DesktopEntryFile::FileName(client.name)),
                     menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(client.name)),
                     menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(remover.name))};
        ASSERT_TRUE(setup::CreateShortcut(m_entries[0], client));
        ASSERT_TRUE(setup::CreateShortcut(m_entries[1], client));
        ASSERT_TRUE(setup::CreateShortcut(m_entries[2], remover));
        ASSERT_TRUE(Platform::Autostart::Enable((m_inst.bin / "TVR").wstring(), setup::kClientEntryTitle));
        // The program's icon in two sizes of the icon theme; another program's icon stays.
        std::string icons;
        ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Icons, icons));
        for (const char* size : {"64x64", "48x48"}) {
            m_entries.push_back(icons + "/" + size + "/apps/tolvaren.png");
            WriteFile(m_entries.back(), "icon");
        }
        m_otherIcon = icons + "/64x64/apps/other.png";
        WriteFile(m_otherIcon, "not ours");
    }
    bool KeyExists() {
        return Platform::RegistryStore().KeyExists(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey);
    }
    void ExpectIntegrationGone() {
        for (const std::string& entry : m_entries)
            EXPECT_FALSE(fs::exists(entry)) << entry;
        EXPECT_TRUE(fs::exists(m_otherIcon));
        EXPECT_FALSE(fs::exists(Platform::Autostart::EntryPath()));
        EXPECT_FALSE(KeyExists());
    }

    setuptest::Installation m_inst;
    std::vector<std::string> m_entries;
    std::string m_otherIcon;
    setup::UninstallWork::Hooks hooks;
    std::vector<std::string> opened;
};

TEST_F(Uninstall, RemovesTheInstallationAndKeepsTheUsersFiles) {
    Register((m_inst.bin / "TVR").string());
    MakeEntries();
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
    WriteFile(config / "UserConfig.xml", "<users><user userName=\"demo\"/></users>");
    // Running once it has written its marker (its SIGTERM handler is set by then).
    const fs::path marker = setuptest::Home() / "client-started";
    fs::remove(marker);
    setenv("FAKE_TVR_MARKER", marker.c_str(), 1);
    const pid_t client = setuptest::Start(m_inst.bin / "TVR", {});
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !setuptest::MarkerPids(marker).empty(); }));

    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_EQ(result.softwareFolder, m_inst.root.string());
    EXPECT_TRUE(result.filesDeleted);
    // The user's own file stays, so the installation is not gone: the result names it.
    EXPECT_FALSE(result.everythingGone);
    EXPECT_EQ(result.leftBehind, std::vector<std::string>{"bin/user-notes.txt"});
    EXPECT_EQ(setuptest::Wait(client, 5000), 0);  // closed in order before its files went
    for (const char* gone : {"bin/TVR", "bin/skin", "bin/libTvrComm.so", "bin/TvrPlugin.xml", "Uninstall"})
        EXPECT_FALSE(fs::exists(m_inst.root / gone)) << gone;
    // The folder keeps the user's file and its marker, so an installation may take it again.
    EXPECT_TRUE(setup::HasInstallMarker(m_inst.root.string()));
    EXPECT_EQ(setuptest::ReadFile(m_inst.bin / "user-notes.txt"), "mine");
    EXPECT_EQ(setuptest::ReadFile(setuptest::Home() / "Games" / "Tolvaren" / "game.bin"), "a game");
    ExpectIntegrationGone();
    EXPECT_FALSE(fs::exists(config / "UserConfig.xml"));
    EXPECT_TRUE(fs::exists(config / "settings.ini"));

    ASSERT_EQ(result.record.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Json::Value sent = servertest::g_server->requests("/api/push.do");
    ASSERT_EQ(sent.size(), 1u);
    Json::Value record;
    ASSERT_TRUE(Json::Reader().parse(sent[0]["body"].asString().substr(5), record));
    EXPECT_EQ(record["cmd"].asString(), "setup_log");
    EXPECT_EQ(record["data"]["package_name"].asString(), "Unistall");
    EXPECT_EQ(opened, std::vector<std::string>{servertest::g_server->httpsBase() + "/feedback/"});

    // The closing message says what stayed and where.
    const std::string text = setup::UninstallDialog::ResultText(result);
    EXPECT_EQ(text.find("成功"), std::string::npos) << text;
    EXPECT_NE(text.find(m_inst.root.string()), std::string::npos) << text;
    EXPECT_NE(text.find("\n    bin/user-notes.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("游戏：" + (setuptest::Home() / "Games" / "Tolvaren").string()), std::string::npos) << text;
}

TEST_F(Uninstall, AnEmptiedSoftwareFolderGoesWithIt) {
    fs::remove(m_inst.bin / "user-notes.txt");
    Register((m_inst.bin / "TVR").string());
    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_TRUE(result.everythingGone);
    EXPECT_FALSE(fs::exists(m_inst.root));
    // Its record reaches the platform before the next test counts the records.
    EXPECT_EQ(result.record.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Killed after any of its last steps, the removal leaves the uninstaller to
// finish it (in the marked folder, or alone once the marker went), or nothing
// at all: never a marker or an empty program folder without the uninstaller.
TEST_F(Uninstall, KilledAtEachLastStepTheNextRunFinishes) {
    hooks.postRecord = [](const std::string&) { return std::string(); };
    for (const char* killAt : {"table", "bin", "marker", "self"}) {
        SCOPED_TRACE(std::string("killed after ") + killAt);
        SetUp();  // a whole installation again
        fs::remove(m_inst.bin / "user-notes.txt");
        const fs::path self = m_inst.root / "Uninstall";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setup::UninstallWork::Hooks killed = hooks;
            killed.stepDone = [killAt](const char* step) {
                if (std::string(step) == killAt)
                    raise(SIGKILL);
            };
            setup::UninstallWork::Run(killed, self.string());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        if (fs::exists(self)) {
            const setup::UninstallResult again = setup::UninstallWork::Run(hooks, self.string());
            EXPECT_TRUE(again.everythingGone);
            EXPECT_FALSE(fs::exists(m_inst.root));
        } else {
            // Killed before the emptied folder itself went.
            EXPECT_TRUE(!fs::exists(m_inst.root) || fs::is_empty(m_inst.root));
        }
    }
}

// Files an applied update added beyond the installed-file table (here 100
// data files in a new folder, beside a replaced library) go with the
// installation; the user's file stays.
TEST_F(Uninstall, FilesAnUpdateAddedGoWithTheInstallation) {
    std::vector<testzip::Item> items{{"bin/libTvrComm.so", "new lib"}, {"bin/data/", ""}};
    for (int i = 0; i < 100; ++i)
        items.push_back({"bin/data/part-" + std::to_string(i) + ".dat", "data"});
    items.push_back({"bin/more/deeper/readme.txt", "added without its folders' entries"});
    const fs::path package = setuptest::Home() / "update.zip";
    ASSERT_TRUE(testzip::Write(package.string(), items));
    std::string why;
    ASSERT_EQ(UnzipAll(package.wstring(), m_inst.root.wstring(), &why), 1) << why;
    ASSERT_TRUE(fs::exists(m_inst.bin / "data" / "part-99.dat"));
    // The user's own file in a folder the update made stays, and keeps it.
    WriteFile(m_inst.bin / "more" / "mine.txt", "mine");

    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_EQ(result.leftBehind, (std::vector<std::string>{"bin/more/mine.txt", "bin/user-notes.txt"}));
    EXPECT_EQ(result.leftBehindCount, 2u);
    EXPECT_FALSE(fs::exists(m_inst.bin / "data"));
    EXPECT_FALSE(fs::exists(m_inst.bin / "more" / "deeper"));
    EXPECT_FALSE(fs::exists(m_inst.root / setup::kAddedFilesName));
    EXPECT_EQ(result.record.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Run from anywhere but an installation of ours, the uninstaller removes
// nothing at all: not the installation the registry names, nor its entries,
// key, autostart entry or saved login, so a run from the real installation
// still finds everything.
TEST_F(Uninstall, RunFromNoInstallationOfOursItRemovesNothing) {
    WriteFile(setuptest::Home() / setup::kInstallMarkerName, "x");
    WriteFile(setuptest::Home() / "bin" / "TVR", "not ours to delete");
    WriteFile(setuptest::Home() / "Uninstall", "a copy");
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
    const struct {
        const char* what;
        std::function<std::string()> ownProgram;
    } cases[] = {
        {"the home", [] { return (setuptest::Home() / "Uninstall").string(); }},
        {"the root", [] { return std::string("/Uninstall"); }},
        {"a relative path", [] { return std::string("Uninstall"); }},
        {"a folder without the marker",
         [] {
             WriteFile(setuptest::Home() / "plain" / "bin" / "TVR", "x");
             return (setuptest::Home() / "plain" / "Uninstall").string();
         }},
        {"a link to the installation",
         [this] {
             fs::remove(setuptest::Home() / "alias");
             fs::create_directory_symlink(m_inst.root, setuptest::Home() / "alias");
             return (setuptest::Home() / "alias" / "Uninstall").string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register((m_inst.bin / "TVR").string());
        MakeEntries();
        WriteFile(config / "UserConfig.xml", "<users/>");
        const setup::UninstallResult result = setup::UninstallWork::Run(hooks, c.ownProgram());
        EXPECT_TRUE(result.refused);
        EXPECT_FALSE(result.filesDeleted);
        EXPECT_TRUE(fs::exists(m_inst.bin / "TVR"));
        EXPECT_TRUE(fs::exists(m_inst.root / "Uninstall"));
        EXPECT_TRUE(fs::exists(setuptest::Home() / "bin" / "TVR"));
        for (const std::string& entry : m_entries)
            EXPECT_TRUE(fs::exists(entry)) << entry;
        EXPECT_TRUE(fs::exists(Platform::Autostart::EntryPath()));
        EXPECT_TRUE(KeyExists());
        EXPECT_TRUE(fs::exists(config / "UserConfig.xml"));
        EXPECT_EQ(setup::UninstallDialog::ResultText(result), "未找到58217托瓦伦的安装目录，没有删除任何内容。");
    }
    EXPECT_TRUE(servertest::g_server->requests("/api/push.do").empty());
}

// Installation A's uninstaller removes A even when the registry names B; B
// keeps its files, its registration and its entries.
TEST_F(Uninstall, RemovesTheInstallationItRunsFromNotTheRegisteredOne) {
    fs::remove(m_inst.bin / "user-notes.txt");
    const setuptest::Installation other = setuptest::MakeInstallation("other", {}, FAKE_TVR_PATH);
    WriteFile(other.bin / "skin" / "TVR.ui", "B's skin");
    Register((other.bin / "TVR").string());
    Platform::DesktopEntry entry;
    entry.name = setup::kClientEntryTitle;
    entry.exec = {(other.bin / "TVR").wstring()};
    std::string menu;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu));
    const std::string otherEntry = menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(entry.name));
    ASSERT_TRUE(setup::CreateShortcut(otherEntry, entry));

    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_EQ(result.softwareFolder, m_inst.root.string());
    EXPECT_TRUE(result.everythingGone);
    EXPECT_FALSE(fs::exists(m_inst.bin / "TVR"));
    EXPECT_FALSE(fs::exists(m_inst.root / "Uninstall"));
    EXPECT_EQ(setuptest::ReadFile(other.bin / "skin" / "TVR.ui"), "B's skin");
    EXPECT_TRUE(fs::exists(other.bin / "TVR"));
    EXPECT_TRUE(KeyExists());
    EXPECT_TRUE(fs::exists(otherEntry));
    result.record.wait();
}

// The statistics record may hang for its whole time-out; the removal and the
// closing message do not wait for it.
TEST_F(Uninstall, TheRecordNeverHoldsTheRemovalBack) {
    fs::remove(m_inst.bin / "user-notes.txt");
    Register((m_inst.bin / "TVR").string());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> recordEnded{false};
    hooks.postRecord = [released, &recordEnded](const std::string&) {
        released.wait_for(std::chrono::seconds(60));
        recordEnded = true;
        return std::string();
    };
    setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_FALSE(recordEnded.load());
    EXPECT_TRUE(result.everythingGone);
    release.set_value();
    EXPECT_EQ(result.record.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(recordEnded.load());
}

// An update may be under way, or may have been killed, in the installation:
// the uninstaller ends the updater, puts its swap back in order and removes
// the swap's journal and private folders with the installed files, and leaves
// no lock file. It says success only when the installation is gone, and names
// what stays.
TEST_F(Uninstall, AnUpdateUnderWayOrItsLeftoversNeverPassForSuccess) {
    fs::remove(m_inst.bin / "user-notes.txt");
    const fs::path journal = m_inst.root / setup::StagedSwap::kJournalName;
    const fs::path updaterMarker = setuptest::Home() / "updater-started";
    const std::string staging = std::string(setup::StagedSwap::kStagingStem) + "Ab12Cd";
    const std::string backup = std::string(setup::StagedSwap::kBackupStem) + "Ef34Gh";
    const std::string next = std::string(setup::StagedSwap::kNextStem) + "Kk11Ll";
    const auto inodeOf = [](const fs::path& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : std::string("0");
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool updaterRuns;
        std::vector<std::string> left;  // what the result names, the folder stays with it
    };
    const Case cases[] = {
        {"a finished swap's journal and its staging, backup and next folders",
         [&] {
             WriteFile(m_inst.root / staging / "Uninstall", "new uninstaller, not yet moved");
             WriteFile(m_inst.root / backup / "Uninstall", "old uninstaller");
             WriteFile(m_inst.root / next / "bin" / "TVR", "old client");
             WriteFile(journal, "staging " + staging + "\nbackup " + backup + "\nnext " + next + "\nfile 1 Uninstall\nswap 1 " +
                                    inodeOf(m_inst.bin) + " bin\ncommitted\n");
         },
         false,
         {}},
        {"a journal the swap left unreadable",
         [&] {
             WriteFile(m_inst.root / backup / "bin" / "skin" / "TVR.ui", "old skin");
             WriteFile(journal, "staging ../../elsewhere\nbackup /etc\nnext ../..\nswap 1 x ../..\ngarbage\n");
         },
         false,
         {}},
        {"a next folder no journal names any more",
         [&] { WriteFile(m_inst.root / next / "bin" / "libTvrComm.so", std::string(4096, 'n')); },
         false,
         {}},
        {"a swap that cannot be put back: the old bin is lost, its journal and folders stay to the end",
         [&] {
             WriteFile(m_inst.root / next / "half-built" / "libTvrComm.so", "partly built");
             WriteFile(m_inst.root / staging / "Uninstall", "new uninstaller");
             WriteFile(journal, "staging " + staging + "\nbackup " + backup + "\nnext " + next + "\nswap 1 " +
                                    inodeOf(m_inst.bin) + " bin\n");
         },
         false,
         {}},
        {"an updater killed right after its exchange of bin, still running",
         [&] {
             // The old bin waits in the next folder; the new one is in place, the
             // journal not committed.
             fs::create_directories(m_inst.root / next);
             fs::rename(m_inst.bin, m_inst.root / next / "bin");
             fs::create_directories(m_inst.root / staging);
             fs::create_directories(m_inst.root / backup);
             WriteFile(m_inst.bin / "libTvrComm.so", "new lib");
             WriteFile(m_inst.bin / "data" / "new-only.dat", "a file only the new version has");
             fs::copy_file(FAKE_TVR_PATH, m_inst.bin / "TVR");
             fs::copy_file(FAKE_TVR_PATH, m_inst.bin / "TvrUpdate");
             WriteFile(journal, "staging " + staging + "\nbackup " + backup + "\nnext " + next + "\nswap 1 " +
                                    inodeOf(m_inst.bin) + " bin\n");
         },
         true,
         {}},
        {"a file of the update that is not in the table",
         [&] { WriteFile(m_inst.bin / "data" / "maps" / "level1.dat", std::string(8192, 'm')); },
         false,
         {"bin/data/maps/level1.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_inst = setuptest::MakeInstallation("soft", {}, FAKE_TVR_PATH);
        WriteFile(m_inst.bin / "skin" / "TVR.ui", "skin");
        WriteFile(m_inst.bin / "libTvrComm.so", "lib");
        WriteFile(m_inst.root / "Uninstall", "the uninstaller");
        Register((m_inst.bin / "TVR").string());
        c.make();
        pid_t updater = -1;
        if (c.updaterRuns) {
            // It ignores the polite request: only ending it for good stops it.
            fs::remove(updaterMarker);
            setenv("FAKE_TVR_MARKER", updaterMarker.c_str(), 1);
            setenv("FAKE_TVR_MODE", "ignore", 1);
            updater = setuptest::Start(m_inst.bin / "TvrUpdate", {});
            ASSERT_TRUE(setuptest::WaitUntil([&] { return !setuptest::MarkerPids(updaterMarker).empty(); }));
            unsetenv("FAKE_TVR_MODE");
        }
        const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
        if (c.updaterRuns)
            EXPECT_EQ(setuptest::Wait(updater, 5000), -1000);  // ended by a signal before anything went
        EXPECT_EQ(result.lockedBy, "");
        EXPECT_TRUE(result.filesDeleted);
        EXPECT_EQ(result.leftBehind, c.left);
        EXPECT_EQ(result.everythingGone, c.left.empty());
        const std::string text = setup::UninstallDialog::ResultText(result);
        if (c.left.empty()) {
            EXPECT_FALSE(fs::exists(m_inst.root));
            EXPECT_EQ(text.rfind("58217托瓦伦已被成功卸载！", 0), 0u) << text;
        } else {
            for (const std::string& rel : c.left)
                EXPECT_TRUE(fs::exists(m_inst.root / rel)) << rel;
            EXPECT_EQ(text.find("成功"), std::string::npos) << text;
            for (const std::string& rel : c.left)
                EXPECT_NE(text.find("\n    " + rel), std::string::npos) << text;
            // Only what is named stays: no swap entry, no file of the table.
            for (const auto& entry : fs::recursive_directory_iterator(m_inst.root)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(entry.is_directory() || name == setup::kInstallMarkerName ||
                            std::find(c.left.begin(), c.left.end(), fs::relative(entry.path(), m_inst.root).string()) !=
                                c.left.end())
                    << entry.path();
            }
        }
        result.record.wait();
    }
}

// Every entry below root (links not followed): its kind and mode, and its
// size and a digest of its bytes or its link target, keyed by its path
// relative to root.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        lstat(it->path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISLNK(st.st_mode))
            what += fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode)) {
            const std::string bytes = setuptest::ReadFile(it->path());
            what += std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
        }
        tree[fs::relative(it->path(), root).string()] = what;
    }
    return tree;
}

// Another installation of ours may live in the software folder under a name
// like a swap's private folder (the installer accepts "<x>/.tvr-next-games"):
// the uninstall of <x> leaves it whole, byte for byte, with its registration,
// entries and autostart, and names it as one entry that stays; a private
// folder without the marker is a swap's leftover and goes.
TEST_F(Uninstall, AnInstallationNestedUnderASwapFolderNameStaysWhole) {
    fs::remove(m_inst.bin / "user-notes.txt");
    const std::string nestedName = std::string(setup::StagedSwap::kNextStem) + "games";
    const std::string leftover = std::string(setup::StagedSwap::kNextStem) + "Kk11Ll";
    const fs::path journal = m_inst.root / setup::StagedSwap::kJournalName;
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"no journal: the swap's leftover has no owner", [] {}},
        // The recovery keeps every private folder then; the removal's own sweep
        // still tells the two apart.
        {"a journal that cannot be read (a folder at its name)", [&] { fs::create_directories(journal / "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_inst = setuptest::MakeInstallation("soft", {}, FAKE_TVR_PATH);
        WriteFile(m_inst.bin / "skin" / "TVR.ui", "skin");
        WriteFile(m_inst.root / "Uninstall", "the uninstaller");
        WriteFile(m_inst.root / leftover / "bin" / "TVR", "old client");
        const setuptest::Installation nested =
            setuptest::MakeInstallation("soft/" + nestedName, {}, FAKE_TVR_PATH);
        WriteFile(nested.bin / "skin" / "TVR.ui", "the nested skin");
        WriteFile(nested.bin / "libTvrComm.so", std::string(8192, 'L'));
        WriteFile(nested.bin / "TvrPlugin.xml", "<appplugins/>");
        WriteFile(nested.root / "Uninstall", "the nested uninstaller");
        WriteFile(nested.root / leftover / "bin" / "TVR", "the nested installation's own leftover");
        fs::create_symlink("bin/TVR", nested.root / "client-link");
        // The machine's registration, entries and autostart are the nested one's.
        Register((nested.bin / "TVR").string());
        Platform::DesktopEntry client;
        client.name = setup::kClientEntryTitle;
        client.exec = {(nested.bin / "TVR").wstring()};
        Platform::DesktopEntry remover;
        remover.name = setup::kUninstallEntryTitle;
        remover.exec = {(nested.root / "Uninstall").wstring()};
        std::string desktop, menu;
        ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Desktop, desktop));
        ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu));
        const std::vector<std::string> entries = {
            desktop + "/" + Utf8(Platform::DesktopEntryFile::FileName(client.name)),
            menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(client.name)),
            menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(remover.name))};
        ASSERT_TRUE(setup::CreateShortcut(entries[0], client));
        ASSERT_TRUE(setup::CreateShortcut(entries[1], client));
        ASSERT_TRUE(setup::CreateShortcut(entries[2], remover));
        ASSERT_TRUE(Platform::Autostart::Enable((nested.bin / "TVR").wstring(), setup::kClientEntryTitle));
        c.make();
        const auto before = TreeOf(nested.root);
        ASSERT_GT(before.size(), 8u);

        const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
        EXPECT_TRUE(result.filesDeleted);
        EXPECT_EQ(TreeOf(nested.root), before);
        EXPECT_TRUE(setup::IsDeletableInstallation(nested.root.string()));
        for (const std::string& entry : entries)
            EXPECT_TRUE(fs::exists(entry)) << entry;
        EXPECT_TRUE(Platform::Autostart::IsEnabledFor((nested.bin / "TVR").wstring()));
        EXPECT_TRUE(KeyExists());
        // The outer installation's files and the swap's leftovers are gone; its
        // folder stays marked, holding the nested installation, named as one entry.
        EXPECT_FALSE(fs::exists(m_inst.bin));
        EXPECT_FALSE(fs::exists(m_inst.root / "Uninstall"));
        EXPECT_FALSE(fs::exists(m_inst.root / leftover));
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_TRUE(setup::HasInstallMarker(m_inst.root.string()));
        EXPECT_FALSE(result.everythingGone);
        EXPECT_EQ(result.leftBehind, std::vector<std::string>{nestedName});
        EXPECT_EQ(result.leftBehindCount, 1u);
        result.record.wait();
    }
}

// Another set-up program (here a shell that takes the lock with flock(1) and
// becomes sleep, so the holder is the process started) holds the
// installation's lock: the uninstaller waits for it, then removes nothing at
// all (no file, no entry, no key, no record) and names the holder.
TEST_F(Uninstall, WhileAnotherProgramHoldsTheSwapLockNothingIsRemoved) {
    Register((m_inst.bin / "TVR").string());
    MakeEntries();
    const fs::path lockFile = m_inst.root / setup::SwapLock::kFileName;
    const pid_t holder =
        setuptest::Start("/bin/sh", {"-c", "exec 9>>'" + lockFile.string() + "' && flock 9 && exec sleep 600"});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !setup::SwapLock::HolderOf(m_inst.root.string()).empty(); }));
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(m_inst.root))
        before.push_back(entry.path().string());
    std::sort(before.begin(), before.end());

    hooks.lockWaitMs = 300;
    const setup::UninstallResult result = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_NE(result.lockedBy.find("sleep (process " + std::to_string(holder) + ")"), std::string::npos)
        << result.lockedBy;
    EXPECT_FALSE(result.filesDeleted);
    EXPECT_FALSE(result.everythingGone);
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(m_inst.root))
        after.push_back(entry.path().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    for (const std::string& entry : m_entries)
        EXPECT_TRUE(fs::exists(entry)) << entry;
    EXPECT_TRUE(KeyExists());
    EXPECT_TRUE(opened.empty());
    const std::string text = setup::UninstallDialog::ResultText(result);
    EXPECT_EQ(text.find("成功"), std::string::npos) << text;
    EXPECT_NE(text.find(result.lockedBy), std::string::npos) << text;
    EXPECT_EQ(result.record.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    // Once it lets go, the removal goes through and leaves no lock file.
    kill(holder, SIGTERM);
    setuptest::Wait(holder, 10000);
    const setup::UninstallResult again = setup::UninstallWork::Run(hooks, (m_inst.root / "Uninstall").string());
    EXPECT_EQ(again.lockedBy, "");
    EXPECT_TRUE(again.filesDeleted);
    EXPECT_FALSE(fs::exists(lockFile));
    again.record.wait();
}

}  // namespace
