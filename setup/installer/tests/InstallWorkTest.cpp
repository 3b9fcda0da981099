// The install work with a payload packed by 7zr from a small tree whose client
// is fake_tvr: a fresh installation into a folder with a blank and a quote, an
// upgrade that keeps a user-changed file outside the table, and the failing
// steps with their texts.
#include "InstallWork.h"

#include "InstallerTree.h"
#include "SetupSandbox.h"
#include "SpecialFiles.h"
#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "registry/RegistryStore.h"
#include "setup/FreshStaging.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/SetupNames.h"
#include "setup/StagedSwap.h"
#include "setup/ShellFolders.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <random>
#include <set>

namespace fs = std::filesystem;
using installer::InstallWork;
using setuptest::ReadFile;
using setuptest::WriteFile;

namespace {

std::string Utf8(const std::wstring& w) { return Util::StringEncoding::toUtf8(w); }

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path tree = setuptest::Home() / "tree";
        fs::remove_all(tree);
        setuptest::WriteClientTree(tree);
        // The build's own icon, so its real size is checked.
        fs::copy_file(setuptest::BuildBin() / "tolvaren.png", tree / "bin" / "tolvaren.png");
        WriteFile(tree / "bin" / "TvrPlugin.xml", "<appplugins v2/>");
        WriteFile(tree / "bin" / "defaults.cfg", "shipped defaults");  // not in the table
        m_payload = (setuptest::Home() / "payload.7z").string();
        ASSERT_EQ(setuptest::PackPayload(tree, m_payload), 0);
        m_marker = setuptest::Home() / "client-started";
        setenv("FAKE_TVR_MARKER", m_marker.c_str(), 1);
        request.payload = m_payload;
        request.archiver = setuptest::Archiver();
        request.softwareFolder = (setuptest::Home() / "My \"Soft\" 100% ware" / "Tolvaren").string();
        request.gameFolder = (setuptest::Home() / "Games" / "Tolvaren").string();
        request.packageName = "abc";
        request.version = "1.0.0.1";
        request.publisher = "Test Publisher";
        request.pauseMs = 0;
        // Every test starts on a machine without an installation.
        fs::remove_all(setuptest::Home() / "My \"Soft\" 100% ware");
        fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren" / "registry");
        fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart");
        std::string folder;
        for (auto kind : {setup::SpecialFolder::Desktop, setup::SpecialFolder::Applications, setup::SpecialFolder::Icons})
            if (setup::GetSpecialFolder(kind, folder))
                fs::remove_all(folder);
        fs::remove(m_marker);
    }
    void TearDown() override {
        setup::ProcessCloser::CloseAllByProgram(request.softwareFolder + "/bin/TVR", 200);
    }
    std::string Value(const wchar_t* name) {
        std::wstring text;
        Platform::RegistryStore().ReadString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey, name, &text);
        return Utf8(text);
    }

    std::string m_payload;
    fs::path m_marker;
    installer::InstallRequest request;
};

TEST_F(Install, AFreshInstallationIntoAFolderWithABlankAQuoteAndAPercent) {
    std::vector<int> steps;
    const installer::InstallOutcome out = InstallWork::Run(request, [&](int p) { steps.push_back(p); });
    ASSERT_TRUE(out.ok) << out.failureText;
    const std::string S = request.softwareFolder;
    const std::string P = S + "/bin/TVR";
    EXPECT_EQ(ReadFile(S + "/bin/skin/TVR.ui"), "skin v2");
    EXPECT_EQ(ReadFile(S + "/Uninstall"), "uninstaller v2");
    EXPECT_TRUE(setup::IsDeletableInstallation(S));
    EXPECT_TRUE(fs::is_directory(request.gameFolder));
    EXPECT_EQ(steps, (std::vector<int>{60, 75, 85, 95, 100}));

    EXPECT_EQ(Value(setup::kInstallPathValue), P);
    EXPECT_EQ(Value(L"UninstallString"), S + "/Uninstall");
    EXPECT_EQ(Value(setup::kGameInstallPathValue), request.gameFolder);
    EXPECT_EQ(Value(L"FID"), "abc");
    EXPECT_EQ(Value(setup::kVersionNumValue), "1.0.0.1");
    EXPECT_EQ(Value(L"Publisher"), "Test Publisher");
    EXPECT_EQ(Value(L"DisplayName"), "托瓦伦");

    // Exec lines keep the path whole; the autostart entry starts P with -autorun.
    std::string desktop, menu;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Desktop, desktop));
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu));
    const auto client = Platform::DesktopEntryFile::Read(
        Util::StringEncoding::fromUtf8(desktop + "/" + Utf8(Platform::DesktopEntryFile::FileName(setup::kClientEntryTitle))));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->exec, std::vector<std::wstring>{Util::StringEncoding::fromUtf8(P)});
    const auto remover = Platform::DesktopEntryFile::Read(
        Util::StringEncoding::fromUtf8(menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(setup::kUninstallEntryTitle))));
    ASSERT_TRUE(remover);
    EXPECT_EQ(remover->exec, std::vector<std::wstring>{Util::StringEncoding::fromUtf8(S + "/Uninstall")});
    EXPECT_TRUE(Platform::Autostart::IsEnabledFor(Util::StringEncoding::fromUtf8(P)));

    // The program's icon in the icon theme under its real size, named by both entries.
    std::string icons;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Icons, icons));
    EXPECT_EQ(ReadFile(icons + "/64x64/apps/tolvaren.png"), ReadFile(S + "/bin/tolvaren.png"));
    EXPECT_EQ(client->icon, L"tolvaren");
    EXPECT_EQ(remover->icon, L"tolvaren");

    // The client was started.
    EXPECT_GT(out.client, 0);
    EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));

    // Each entry is valid, a menu entry is 0644 and the desktop shortcut 0755,
    // and the client's entries really start the client.
    const std::string entries[] = {
        desktop + "/" + Utf8(Platform::DesktopEntryFile::FileName(setup::kClientEntryTitle)),
        menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(setup::kClientEntryTitle)),
        menu + "/" + Utf8(Platform::DesktopEntryFile::FileName(setup::kUninstallEntryTitle))};
    const fs::perms modes[] = {fs::perms(0755), fs::perms(0644), fs::perms(0644)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(entries[i]);
        EXPECT_EQ(setuptest::Run("/usr/bin/desktop-file-validate", {entries[i]}), 0) << ReadFile(entries[i]);
        EXPECT_EQ(fs::status(entries[i]).permissions() & fs::perms::all, modes[i]);
        if (i == 2)
            continue;  // the uninstaller's entry would ask its question
        const size_t started = setuptest::MarkerPids(m_marker).size();
        EXPECT_EQ(setuptest::Run("/usr/bin/gio", {"launch", entries[i]}), 0) << ReadFile(entries[i]);
        EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == started + 1; }));
    }
}

TEST_F(Install, AProgramIconThatIsNoPngIsLeftOutAndTheInstallationGoesOn) {
    const fs::path tree = setuptest::Home() / "tree";
    WriteFile(tree / "bin" / "tolvaren.png", "GIF89a not a png at all, but long enough");
    ASSERT_EQ(setuptest::PackPayload(tree, m_payload), 0);
    ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
    std::string icons;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Icons, icons));
    EXPECT_FALSE(fs::exists(icons));
}

TEST_F(Install, AnUpgradeKeepsAUserChangedFileOutsideTheTable) {
    ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
    const std::string S = request.softwareFolder;
    WriteFile(S + "/bin/defaults.cfg", "the user's own settings");
    WriteFile(S + "/bin/skin/TVR.ui", "stale skin");
    WriteFile(S + "/bin/skin/stale.png", "left by the old skin");
    WriteFile(S + "/bin/libTvrIM.so", "a library the new version no longer has");
    WriteFile(S + "/Uninstall", "uninstaller v1");
    request.upgrade = true;
    const installer::InstallOutcome again = InstallWork::Run(request, nullptr, false);
    ASSERT_TRUE(again.ok) << again.failureText;
    EXPECT_EQ(ReadFile(S + "/bin/skin/TVR.ui"), "skin v2");  // in the table: replaced
    EXPECT_FALSE(fs::exists(S + "/bin/skin/stale.png"));     // a table folder is replaced whole
    EXPECT_FALSE(fs::exists(S + "/bin/libTvrIM.so"));        // a table file the payload lacks goes
    EXPECT_EQ(ReadFile(S + "/bin/defaults.cfg"), "the user's own settings");
    EXPECT_TRUE(setup::IsDeletableInstallation(S));
    EXPECT_EQ(ReadFile(S + "/Uninstall"), "uninstaller v2");  // the uninstaller is ours to replace
    // Entries are replaced, not duplicated.
    std::string menu;
    ASSERT_TRUE(setup::GetSpecialFolder(setup::SpecialFolder::Applications, menu));
    EXPECT_EQ(std::distance(fs::directory_iterator(menu), fs::directory_iterator()), 2);
}

TEST_F(Install, EachFailingStepGivesItsTextAndInstallsNothing) {
    const fs::path file = setuptest::Home() / "a-file";
    WriteFile(file, "x");
    const fs::path script = setuptest::Home() / "failing-archiver";
    WriteFile(script, "#!/bin/sh\nexit 2\n");
    fs::permissions(script, fs::perms::owner_all);
    const fs::path hanging = setuptest::Home() / "hanging-archiver";
    WriteFile(hanging, "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(hanging, fs::perms::owner_all);
    const struct {
        const char* what;
        std::function<void(installer::InstallRequest&)> change;
        const char* text;
    } cases[] = {
        {"no payload", [](auto& r) { r.payload += ".missing"; }, InstallWork::kNoPayload},
        {"no archiver", [](auto& r) { r.archiver = "/nonexistent/7zr"; }, InstallWork::kNoArchiver},
        {"game folder", [&](auto& r) { r.gameFolder = (file / "games").string(); }, InstallWork::kGameFolderFailed},
        {"software folder", [&](auto& r) { r.softwareFolder = (file / "soft").string(); }, InstallWork::kSoftwareFolderFailed},
        {"failing archiver", [&](auto& r) { r.archiver = script.string(); }, InstallWork::kExtractFailed},
        {"hanging archiver",
         [&](auto& r) {
             r.archiver = hanging.string();
             r.archiverTimeoutSeconds = 1;
         },
         InstallWork::kExtractFailed},
        {"archiver stopped by the window",
         [&](auto& r) {
             static const std::atomic<bool> stopped{true};
             r.archiver = hanging.string();
             r.stop = &stopped;  // ends long before the time-out
         },
         InstallWork::kExtractFailed},
        {"damaged payload",
         [&](auto& r) {
             WriteFile(setuptest::Home() / "bad.7z", "7z but not really");
             r.payload = (setuptest::Home() / "bad.7z").string();
         },
         InstallWork::kExtractFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installer::InstallRequest r = request;
        c.change(r);
        const installer::InstallOutcome out = InstallWork::Run(r, nullptr);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.failureText, c.text);
        EXPECT_FALSE(fs::exists(r.softwareFolder + "/bin/TVR"));
        EXPECT_FALSE(fs::exists(setuptest::Home() / "My \"Soft\" 100% ware"));  // no folder of the run is left
        EXPECT_FALSE(Platform::RegistryStore().KeyExists(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey));
        EXPECT_EQ(out.client, -1);
    }
    EXPECT_FALSE(fs::exists(m_marker));
}

// An upgrade that fails or is stopped at any point leaves the old client as it was.
TEST_F(Install, AFailedOrStoppedUpgradeLeavesTheOldClientWorking) {
    ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
    const std::string S = request.softwareFolder;
    const std::string oldClient = ReadFile(S + "/bin/TVR");
    const fs::path script = setuptest::Home() / "half-archiver";
    // Writes part of the new files, then fails.
    WriteFile(script, "#!/bin/sh\nfor a; do case $a in -o*) o=${a#-o};; esac; done\n"
                      "mkdir -p \"$o/bin/skin\"; echo new > \"$o/bin/TVR\"; echo new > \"$o/bin/skin/TVR.ui\"; exit 2\n");
    fs::permissions(script, fs::perms::owner_all);
    const fs::path hanging = setuptest::Home() / "hanging-archiver";
    WriteFile(hanging, "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(hanging, fs::perms::owner_all);
    static const std::atomic<bool> stopped{true};
    const struct {
        const char* what;
        std::function<void(installer::InstallRequest&)> change;
    } cases[] = {
        {"the archiver fails halfway", [&](auto& r) { r.archiver = script.string(); }},
        {"the window stops the archiver",
         [&](auto& r) {
             r.archiver = hanging.string();
             r.stop = &stopped;
         }},
        {"a damaged payload",
         [&](auto& r) {
             WriteFile(setuptest::Home() / "bad.7z", "7z but not really");
             r.payload = (setuptest::Home() / "bad.7z").string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installer::InstallRequest r = request;
        r.upgrade = true;
        c.change(r);
        EXPECT_FALSE(InstallWork::Run(r, nullptr, false).ok);
        EXPECT_EQ(ReadFile(S + "/bin/TVR"), oldClient);
        EXPECT_EQ(ReadFile(S + "/bin/skin/TVR.ui"), "skin v2");
        EXPECT_TRUE(setup::IsDeletableInstallation(S));
        // Nothing of the attempt is left inside the installation.
        for (const auto& entry : fs::directory_iterator(S))
            EXPECT_EQ(entry.path().filename().string().find(".tvr-"), std::string::npos) << entry.path();
    }
}

// An installation keeping an interrupted update whose journal cannot be read
// (a FIFO, a socket, a link to a device or a folder in its place): the upgrade
// changes nothing there, the update's private folders stay, and the user is
// told that an interrupted update is kept there, not only to choose another
// folder. No journal of that kind holds the installer.
TEST_F(Install, AnUpgradeOverAnUnreadableJournalSaysAnInterruptedUpdateIsKept) {
    ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
    const fs::path S = request.softwareFolder;
    WriteFile(S / ".tvr-next-Ab12Cd" / "bin" / "TVR", "the old program folder");
    const fs::path journal = S / setup::StagedSwap::kJournalName;
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(S))
            names.insert(fs::relative(entry.path(), S).string() +
                         (entry.is_regular_file() ? " " + ReadFile(entry.path()) : std::string()));
        return names;
    };
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const int socket = tvrtest::MakeSpecial(journal, c.kind);
        const std::set<std::string> before = files();
        installer::InstallRequest r = request;
        r.upgrade = true;
        installer::InstallOutcome out;
        EXPECT_TRUE(tvrtest::ReturnsWithin([&] { out = InstallWork::Run(r, nullptr, false); },
                                           c.kind == tvrtest::SpecialKind::Fifo ? journal : fs::path()));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.failureText, InstallWork::kInterruptedUpdateKept);
        EXPECT_EQ(files(), before);
        if (socket >= 0)
            ::close(socket);
        fs::remove_all(journal);
    }
}

// A FIFO nobody reads where an older installer wrote its new marker before
// renaming it: the upgrade writes its marker without opening that name, and
// ends.
TEST_F(Install, AFifoInTheInstallationHoldsNoUpgrade) {
    ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
    const fs::path fifo = fs::path(request.softwareFolder) / (std::string(setup::kInstallMarkerName) + ".new");
    tvrtest::MakeSpecial(fifo, tvrtest::SpecialKind::Fifo);
    installer::InstallRequest r = request;
    r.upgrade = true;
    r.version = "1.0.0.2";
    installer::InstallOutcome out;
    EXPECT_TRUE(tvrtest::ReturnsWithin([&] { out = InstallWork::Run(r, nullptr, false); }, fifo));
    EXPECT_TRUE(out.ok) << out.failureText;
    std::string marker;  // read without waiting, whatever took its name
    EXPECT_EQ(Util::WholeFile::Read(request.softwareFolder + "/" + setup::kInstallMarkerName, 1 << 16, &marker),
              Util::WholeFile::ReadResult::Read);
    EXPECT_EQ(marker.rfind("version=1.0.0.2\n", 0), 0u) << marker;
}

// The software folder takes a fresh installation only when it is missing or
// empty, and an upgrade only when it is an installation of ours.
TEST_F(Install, TheSoftwareFolderMustBeEmptyOrOurs) {
    const fs::path home = setuptest::Home();
    WriteFile(home / "stranger" / "notes.txt", "someone else's");
    fs::create_directories(home / "empty-target");
    fs::remove(home / "link-to-empty");
    fs::create_directory_symlink(home / "empty-target", home / "link-to-empty");
    const struct {
        const char* what;
        std::string folder;
    } cases[] = {
        {"the home folder", home.string()},
        {"a folder of someone else's files", (home / "stranger").string()},
        {"a link to an empty folder", (home / "link-to-empty").string()},
        {"a path through ..", (home / "stranger" / ".." / "Tolvaren").string()},
        {"a relative path", "Tolvaren"},
        {"the root folder", "/"},
        {"a doubled slash", "//" + (home / "Tolvaren").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installer::InstallRequest r = request;
        r.softwareFolder = c.folder;
        r.upgrade = true;
        const installer::InstallOutcome out = InstallWork::Run(r, nullptr, false);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.failureText, InstallWork::kSoftwareFolderFailed);
        EXPECT_FALSE(fs::exists(home / "bin" / "TVR"));
        EXPECT_FALSE(fs::exists(home / setup::kInstallMarkerName));
        EXPECT_FALSE(fs::exists(home / "stranger" / "bin"));
        EXPECT_FALSE(fs::exists(home / "empty-target" / "bin"));
        EXPECT_FALSE(fs::exists(home / "Tolvaren"));
        EXPECT_FALSE(Platform::RegistryStore().KeyExists(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey));
    }
    // An empty folder takes a fresh installation.
    installer::InstallRequest r = request;
    r.softwareFolder = (home / "empty-target").string();
    ASSERT_TRUE(InstallWork::Run(r, nullptr, false).ok);
    EXPECT_TRUE(setup::IsDeletableInstallation(r.softwareFolder));
}

// The installer installs only where the updater and the uninstaller will
// later accept the installation: each folder goes through both checks. A
// folder of the sandbox that the installer takes is installed into, and the
// others' check then runs on the installation; a system folder cannot be
// written by a test, and the others' check runs on its place.
TEST_F(Install, TheInstallerTakesExactlyTheFoldersTheOtherProgramsAccept) {
    const fs::path home = setuptest::Home();
    fs::remove(home / "to-usr-local");
    fs::create_directory_symlink("/usr/local", home / "to-usr-local");
    fs::create_directories(home / "empty-place");
    const struct {
        const char* what;
        std::string folder;
        bool accepted;
        bool sandbox;  // the test may install there
    } cases[] = {
        {"a new folder below /usr/local", "/usr/local/Tolvaren-never-made", false, false},
        {"an empty folder below /usr", "/usr/local/games", false, false},
        {"a new folder reached through a link to /usr/local", (home / "to-usr-local" / "Tolvaren").string(), false,
         false},
        {"a new folder below /etc", "/etc/Tolvaren-never-made", false, false},
        {"an empty top folder", "/srv", false, false},
        {"a new folder below /home", "/home/Tolvaren-never-made", true, false},
        {"a new folder below /opt", "/opt/Tolvaren-never-made", true, false},
        {"the home", home.string(), false, false},
        {"a new folder in the home", (home / "Programs" / "Tolvaren").string(), true, true},
        {"an empty folder in the home", (home / "empty-place").string(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool taken = InstallWork::TargetOf(c.folder) != InstallWork::Target::Refused;
        EXPECT_EQ(taken, c.accepted);
        if (!c.sandbox) {
            EXPECT_EQ(!setup::IsSystemFolder(fs::weakly_canonical(c.folder)) && c.folder != home.string(), c.accepted);
            EXPECT_EQ(setup::IsPlaceForInstallation(c.folder), c.accepted);
            continue;
        }
        installer::InstallRequest r = request;
        r.softwareFolder = c.folder;
        ASSERT_TRUE(InstallWork::Run(r, nullptr, false).ok);
        EXPECT_TRUE(setup::IsDeletableInstallation(c.folder));
        EXPECT_EQ(InstallWork::TargetOf(c.folder), InstallWork::Target::Ours);
        fs::remove_all(c.folder);
    }
    fs::remove(home / "to-usr-local");
}

// A full disk (a private 1 MiB file system) fails the installation and leaves
// no file and no folder on it; the user is told that the disk is full, and the
// log keeps what the archiver said. A killed installation's staging folder
// goes with the next run.
TEST_F(Install, AFullDiskOrAKilledRunLeavesNothing) {
    const fs::path tree = setuptest::Home() / "tree";
    std::string noise(3 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteFile(tree / "bin" / "big.dat", noise);
    ASSERT_EQ(setuptest::PackPayload(tree, m_payload), 0);
    const fs::path small = setuptest::Home() / "small";
    fs::create_directories(small);
    const fs::path log = setuptest::Home() / "full-disk.log";
    fs::remove(log);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file system exists only in this child's mount namespace.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(3);
        Util::Log::initialize(0x88, Util::Log::Info, "Setup", log.wstring(), nullptr);
        installer::InstallRequest r = request;
        r.softwareFolder = (small / "opt" / "Tolvaren").string();
        r.gameFolder = (small / "Games" / "Tolvaren").string();
        const installer::InstallOutcome out = InstallWork::Run(r, nullptr, false);
        _exit(out.ok ? 1 : !fs::is_empty(small) ? 2 : out.failureText != InstallWork::kDiskFull ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: installed on a full disk, 2: left files, 3: no private file system, 4: not told the disk is full";
    EXPECT_NE(ReadFile(log).find("No space left on device"), std::string::npos) << ReadFile(log);

    // What a killed fresh installation leaves beside its folder.
    const fs::path parent = fs::path(request.softwareFolder).parent_path();
    WriteFile(parent / ".Tolvaren.tvr-staging-Ab12Cd" / "bin" / "TVR", "half");
    ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
    EXPECT_FALSE(fs::exists(parent / ".Tolvaren.tvr-staging-Ab12Cd"));
}

// A fresh installation killed while it unpacks leaves its staging folder
// beside the software folder: held while the installer works, it stays; once
// the installer is gone, the next start of any set-up program removes it.
TEST_F(Install, AKilledFreshInstallationsStagingGoesWithTheNextSetUpProgram) {
    const fs::path pidFile = setuptest::Home() / "archiver.pid";
    fs::remove(pidFile);
    const fs::path hanging = setuptest::Home() / "slow-archiver";
    WriteFile(hanging, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 120\n");
    fs::permissions(hanging, fs::perms::owner_all);
    const fs::path parent = fs::path(request.softwareFolder).parent_path();
    const auto staging = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(parent, ec))
            if (entry.path().filename().string().rfind(".Tolvaren.tvr-staging-", 0) == 0)
                return entry.path();
        return fs::path();
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installer::InstallRequest r = request;
        r.archiver = hanging.string();
        InstallWork::Run(r, nullptr, false);
        _exit(0);
    }
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !ReadFile(pidFile).empty(); }));
    const fs::path left = staging();
    ASSERT_FALSE(left.empty());
    EXPECT_FALSE(setup::FreshStaging::RemoveLeft());  // the installer still works in it
    EXPECT_TRUE(fs::exists(left));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    kill(std::stoi(ReadFile(pidFile)), SIGKILL);
    EXPECT_TRUE(fs::exists(left));

    // A note is a text file: naming a user's folder of the staging form, in
    // the home or beside the installer's leftover, by hand, as an older
    // installer's note (its path alone) or as the killed installer's note
    // with the path changed, it removes nothing and goes. Nor does a note of
    // the path alone prove the installer's own folder.
    const std::string note = ReadFile(setup::FreshStaging::NotePath());
    const std::string identity = note.substr(note.find('\n') + 1);
    for (const fs::path& users : {setuptest::Home() / ".photos.tvr-staging-2019", parent / ".Tolvaren.tvr-staging-2019"}) {
        WriteFile(users / "beach.jpg", "the user's photo");
        for (const std::string& forged : {users.string() + "\n", users.string() + "\n" + identity}) {
            SCOPED_TRACE(forged);
            WriteFile(setup::FreshStaging::NotePath(), forged);
            EXPECT_FALSE(setup::FreshStaging::RemoveLeft());
            EXPECT_EQ(ReadFile(users / "beach.jpg"), "the user's photo");
            EXPECT_FALSE(fs::exists(setup::FreshStaging::NotePath()));
        }
    }
    WriteFile(setup::FreshStaging::NotePath(), left.string() + "\n");
    EXPECT_FALSE(setup::FreshStaging::RemoveLeft());
    EXPECT_TRUE(fs::exists(left));

    // The killed installer's own note removes the folder it made, and only that.
    WriteFile(setup::FreshStaging::NotePath(), note);
    EXPECT_TRUE(setup::FreshStaging::RemoveLeft());
    EXPECT_EQ(ReadFile(parent / ".Tolvaren.tvr-staging-2019" / "beach.jpg"), "the user's photo");
    EXPECT_EQ(ReadFile(setuptest::Home() / ".photos.tvr-staging-2019" / "beach.jpg"), "the user's photo");
    fs::remove_all(parent / ".Tolvaren.tvr-staging-2019");
    fs::remove_all(setuptest::Home() / ".photos.tvr-staging-2019");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(setup::FreshStaging::RemoveLeft());  // the note went with it

    // A note naming anything but a staging folder removes nothing; a link of a
    // staging folder's name is not followed.
    const fs::path precious = setuptest::Home() / "precious";
    WriteFile(precious / "file.txt", "keep");
    fs::remove(parent / ".Tolvaren.tvr-staging-link");
    fs::create_directory_symlink(precious, parent / ".Tolvaren.tvr-staging-link");
    for (const fs::path& named : {precious, parent / ".Tolvaren.tvr-staging-link", fs::path("relative/.x.tvr-staging-1")}) {
        SCOPED_TRACE(named.string());
        WriteFile(setup::FreshStaging::NotePath(), named.string() + "\n");
        EXPECT_FALSE(setup::FreshStaging::RemoveLeft());
        EXPECT_EQ(ReadFile(precious / "file.txt"), "keep");
    }
    fs::remove(parent / ".Tolvaren.tvr-staging-link");
}

// An older installation recorded only by install_dir is cleaned once the new
// one is in place: its table, the files its own uninstaller left and its keys;
// the user's files there stay. One that is no installation of ours keeps its
// files, but its record goes all the same.
TEST_F(Install, AnOlderInstallationFromInstallDirGoesOnceTheNewOneIsInPlace) {
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    const fs::path old = setuptest::Home() / "old tvr";
    const fs::path stranger = setuptest::Home() / "not ours";
    for (const fs::path& folder : {old, stranger}) {
        SCOPED_TRACE(folder.string());
        fs::remove_all(folder);
        for (const char* file : {"bin/TVR", "bin/skin/TVR.ui", "psvince.dll", "unins000.exe", "unins000.dat",
                                 "unins000.msg", "bin/notes.txt"})
            WriteFile(folder / file, "old");
        if (folder == old)
            WriteFile(folder / setup::kInstallMarkerName, "version=0.9\n");
        ASSERT_TRUE(registry.WriteString(root, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue,
                                         Util::StringEncoding::fromUtf8(folder.string())));
        fs::remove_all(fs::path(request.softwareFolder).parent_path());
        ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
        const bool ours = folder == old;
        for (const char* file : {"bin/TVR", "bin/skin", "psvince.dll", "unins000.exe", "unins000.dat", "unins000.msg"})
            EXPECT_EQ(fs::exists(folder / file), !ours) << file;
        EXPECT_TRUE(fs::exists(folder / "bin" / "notes.txt"));
        EXPECT_FALSE(registry.KeyExists(root, setup::kLegacySettingsKey));
        EXPECT_FALSE(registry.KeyExists(root, setup::kLegacyRootKey));
    }
}

// install_dir may name the very folder just installed into, spelt another way:
// it is compared as a file (device and inode), so the new client stays; a
// really other folder of ours loses its table.
TEST_F(Install, TheOlderRecordOfTheSameFolderSpeltAnotherWayKeepsTheNewClient) {
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    const fs::path software(request.softwareFolder);
    const fs::path linkedParent = setuptest::Home() / "linked parent";
    const fs::path other = setuptest::Home() / "other tvr";
    const struct {
        const char* what;
        std::string recorded;
        bool same;
    } cases[] = {
        {"a doubled slash", software.parent_path().string() + "//" + software.filename().string(), true},
        {"a trailing slash and dot", software.string() + "/./", true},
        {"a linked parent", (linkedParent / software.filename()).string(), true},
        {"another folder of ours", other.string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(software.parent_path());
        fs::remove_all(other);
        WriteFile(other / "bin" / "TVR", "old");
        WriteFile(other / setup::kInstallMarkerName, "version=0.9\n");
        fs::remove(linkedParent);
        fs::create_directories(software.parent_path());
        fs::create_directory_symlink(software.parent_path(), linkedParent);
        ASSERT_TRUE(registry.WriteString(root, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue,
                                         Util::StringEncoding::fromUtf8(c.recorded)));
        ASSERT_TRUE(InstallWork::Run(request, nullptr, false).ok);
        EXPECT_EQ(ReadFile(software / "bin" / "TVR"), ReadFile(FAKE_TVR_PATH));
        EXPECT_TRUE(fs::exists(software / "bin" / "skin"));
        EXPECT_EQ(fs::exists(other / "bin" / "TVR"), c.same);
        EXPECT_FALSE(registry.KeyExists(root, setup::kLegacySettingsKey));
    }
    fs::remove(linkedParent);
}

}  // namespace
