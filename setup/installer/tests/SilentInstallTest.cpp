// The packed installer as a child process with its silent switch: no display,
// no input, exit 0 when installed and 1 otherwise.
#include "InstallRules.h"
#include "InstallWork.h"
#include "InstallerTree.h"
#include "Payload.h"
#include "SetupSandbox.h"
#include "process/NamedLock.h"
#include "registry/RegistryStore.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/SetupNames.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using setuptest::ReadFile;
using setuptest::WriteFile;

namespace {

class SilentInstall : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path home = setuptest::Home();
        for (const char* leftover : {".local/opt", "Games", "opt", "tree", "Downloads", ".config"})
            fs::remove_all(home / leftover);
        fs::create_directories(home / "tmp");
        // The installer's temporary folder becomes HOME/tmp, so tests can check that its private
        // folder is gone.
        setenv("TMPDIR", (home / "tmp").c_str(), 1);
        // With no display and no Qt platform set, only the silent switch can install; a run
        // without it ends with 1.
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        m_marker = home / "client-started";
        fs::remove(m_marker);
        // The fake client records its start in this marker; tests check for one start or for none.
        setenv("FAKE_TVR_MARKER", m_marker.c_str(), 1);

        const fs::path tree = home / "tree";
        setuptest::WriteClientTree(tree);
        // A shipped defaults.cfg lets the upgrade test show that the user's own copy is kept.
        WriteFile(tree / "bin" / "defaults.cfg", "shipped defaults");
        ASSERT_NO_FATAL_FAILURE(setuptest::PackDownloadedInstaller(tree, &m_installer));
    }
    void TearDown() override {
        // Closes any client left running from the default or the old folder, waiting up to 200 ms.
        for (const fs::path& s : {Software(), setuptest::Home() / "opt" / "Old Tolvaren"})
            setup::ProcessCloser::CloseAllByProgram((s / "bin" / "TVR").string(), 200);
    }
    fs::path Software() { return setuptest::Home() / ".local/opt/Tolvaren"; }
    std::string Value(const wchar_t* name) {
        std::wstring text;
        Platform::RegistryStore().ReadString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey, name, &text);
        return Util::StringEncoding::toUtf8(text);
    }
    // Runs the packed installer as a child with a 120-second limit.
    int RunInstaller(const std::vector<std::string>& args) { return setuptest::Run(m_installer, args, 120000); }

    fs::path m_installer;
    fs::path m_marker;
};

TEST_F(SilentInstall, AFreshInstallationGoesToTheDefaultFolders) {
    // Private folders of a killed installer go with the next run.
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    // Leftover private folders in both the temporary and the runtime folder, named like those of a
    // killed installer; the run must remove them.
    WriteFile(setuptest::Home() / "tmp" / ".tvr-setup-Ab12Cd" / "7zr", "left");
    WriteFile(runtime / ".tvr-setup-Ef34Gh" / "tvr_payload.7z", "left");
    ASSERT_EQ(RunInstaller({installer::kSilentSwitch}), 0);
    for (const auto& entry : fs::directory_iterator(runtime))
        EXPECT_NE(entry.path().filename().string().rfind(".tvr-setup-", 0), 0u) << entry.path();
    EXPECT_EQ(ReadFile(Software() / "bin" / "skin" / "TVR.ui"), "skin v2");
    EXPECT_TRUE(setup::HasInstallMarker(Software().string()));
    EXPECT_TRUE(fs::is_directory(setuptest::Home() / "Games" / "Tolvaren"));
    EXPECT_EQ(Value(setup::kInstallPathValue), (Software() / "bin" / "TVR").string());
    EXPECT_EQ(Value(L"FID"), "abc");
    EXPECT_EQ(Value(setup::kVersionNumValue), TVR_VERSION_STRING);
    // Exactly one client start is recorded by the marker once installing succeeds.
    EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));
    EXPECT_TRUE(fs::is_empty(setuptest::Home() / "tmp"));  // the private folder is gone
}

TEST_F(SilentInstall, AnEarlierInstallationIsUpgradedInPlace) {
    const fs::path old = setuptest::Home() / "opt" / "Old Tolvaren";
    WriteFile(old / "bin" / "TVR", "old client");
    WriteFile(old / "bin" / "skin" / "TVR.ui", "skin v1");
    WriteFile(old / "bin" / "defaults.cfg", "the user's own");
    // The install marker makes the old folder count as ours, so it is upgraded in place.
    WriteFile(old / setup::kInstallMarkerName, "version=0.9\n");
    Platform::RegistryStore registry;
    ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey, setup::kInstallPathValue,
                                     (old / "bin" / "TVR").wstring()));
    ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey, setup::kVersionNumValue,
                                     L"0.9.0.0"));
    ASSERT_EQ(RunInstaller({installer::kSilentSwitch}), 0);
    EXPECT_EQ(ReadFile(old / "bin" / "skin" / "TVR.ui"), "skin v2");
    // The user's defaults.cfg wins over the shipped "shipped defaults".
    EXPECT_EQ(ReadFile(old / "bin" / "defaults.cfg"), "the user's own");
    EXPECT_EQ(ReadFile(old / "bin" / "TVR"), ReadFile(FAKE_TVR_PATH));
    // Nothing may go to the default folder when upgrading in place.
    EXPECT_FALSE(fs::exists(Software()));
    EXPECT_EQ(Value(setup::kVersionNumValue), TVR_VERSION_STRING);
}

TEST_F(SilentInstall, ADamagedInstallerNoSwitchOrASecondInstanceInstallNothing) {
    std::string bytes = ReadFile(m_installer);
    const size_t programSize = fs::file_size(setuptest::BuildBin() / "tvr_main_setup");
    bytes[programSize + 100] ^= 0x55;  // inside the payload
    const fs::path damaged = m_installer.parent_path() / "tvr_main_setup_bad.run";
    WriteFile(damaged, bytes);
    // The rewritten file needs its execute permission back to run.
    fs::permissions(damaged, fs::perms::owner_all);
    EXPECT_EQ(setuptest::Run(damaged, {installer::kSilentSwitch}), 1);

    // Without the switch and with no display the installer ends with 1.
    EXPECT_EQ(RunInstaller({}), 1);
    {
        std::unique_ptr<Platform::NamedLock> held;
        // While this test holds the lock, the silent run must report "another installer runs".
        ASSERT_EQ(Platform::NamedLock::TryAcquire("托瓦伦安装程序", held), Platform::NamedLock::Result::Acquired);
        // The second silent run says why it installed nothing.
        const fs::path errors = setuptest::Home() / "errors.txt";
        // "$0" is m_installer, passed after the script, and stderr goes to errors.txt.
        const std::string script =
            "exec \"$0\" " + std::string(installer::kSilentSwitch) + " 2>\"" + errors.string() + "\"";
        EXPECT_EQ(setuptest::Run("/bin/sh", {"-c", script, m_installer.string()}, 120000), 1);
        EXPECT_NE(ReadFile(errors).find("another installer runs"), std::string::npos) << ReadFile(errors);
        std::string logged;
        const fs::path logs = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath());
        // The same reason must also reach a file in the log folder.
        for (const auto& file : fs::directory_iterator(logs))
            logged += ReadFile(file.path());
        EXPECT_NE(logged.find("another installer runs"), std::string::npos) << logged;
    }
    // None of the runs above installed, recorded, left a temporary folder or started a client.
    EXPECT_FALSE(fs::exists(Software()));
    EXPECT_TRUE(Value(setup::kInstallPathValue).empty());
    EXPECT_TRUE(fs::is_empty(setuptest::Home() / "tmp"));
    EXPECT_FALSE(fs::exists(m_marker));
}

// The archiver runs from a private folder where programs may run: with the
// temporary folder mounted noexec (and no runtime folder) it runs from beside
// the target; with no such folder anywhere the installer says so and installs
// nothing.
TEST_F(SilentInstall, TheArchiverRunsFromAFolderWhereProgramsMayRun) {
    const fs::path home = setuptest::Home();
    const fs::path errors = home / "errors.txt";
    const struct {
        const char* what;
        // The mounts exist only inside unshare's private mount namespace, so the test's own
        // folders are untouched.
        std::string mounts;  // shell commands run in a private mount namespace
        int code;
    } cases[] = {
        {"the temporary folder is noexec", "mount -t tmpfs -o noexec tmpfs \"$TMPDIR\"", 0},
        {"every candidate is noexec",
         "mount -t tmpfs -o noexec tmpfs \"$TMPDIR\" && mount -t tmpfs -o noexec tmpfs \"$HOME/.local\"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Software());
        // env -u removes XDG_RUNTIME_DIR, so the runtime folder is no candidate and only the
        // temporary folder and those beside the target remain.
        const std::string script = c.mounts + " && exec env -u XDG_RUNTIME_DIR \"$0\" " + installer::kSilentSwitch +
                                   " 2>\"" + errors.string() + "\"";
        EXPECT_EQ(setuptest::Run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, m_installer.string()}, 120000),
                  c.code);
        // The client exists exactly in the row expected to exit 0.
        EXPECT_EQ(fs::exists(Software() / "bin" / "TVR"), c.code == 0);
        if (c.code != 0)
            EXPECT_NE(ReadFile(errors).find(installer::InstallWork::kNoRunnableFolder), std::string::npos);
        if (c.code != 0)
            EXPECT_NE(ReadFile(errors).find("no folder where the archiver may run"), std::string::npos)
                << ReadFile(errors);
        setup::ProcessCloser::CloseAllByProgram((Software() / "bin" / "TVR").string(), 200);
        // Clears the recorded installation so the next row starts fresh.
        fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren" / "registry");
    }
}

// An installer whose payload fails its checksum says that the installer is
// damaged (a new download helps), not that a data file is missing, and
// installs nothing.
TEST_F(SilentInstall, ADamagedPayloadSaysTheInstallerIsDamaged) {
    std::string bytes = ReadFile(m_installer);
    ASSERT_GT(bytes.size(), installer::kFooterSize);
    // Start of the fixed-size footer at the end of the installer.
    const size_t footer = bytes.size() - installer::kFooterSize;
    uint64_t payloadOffset = 0;
    // Reads eight bytes at footer+16 as a little-endian offset: bytes 00 10 00 00 00 00 00 00 give
    // 0x1000, that is 4096.
    for (int i = 7; i >= 0; --i)
        payloadOffset = payloadOffset << 8 | static_cast<unsigned char>(bytes[footer + 16 + i]);
    // The flipped byte must lie inside the payload, before the footer.
    ASSERT_LT(payloadOffset + 100, footer);
    bytes[payloadOffset + 100] ^= 0x5a;
    WriteFile(m_installer, bytes);
    const fs::path errors = setuptest::Home() / "errors.txt";
    const std::string script = "exec \"$0\" " + std::string(installer::kSilentSwitch) + " 2>\"" + errors.string() + "\"";
    EXPECT_EQ(setuptest::Run("/bin/sh", {"-c", script, m_installer.string()}, 120000), 1);
    const std::string said = ReadFile(errors);
    EXPECT_NE(said.find(installer::InstallWork::kDamagedInstaller), std::string::npos) << said;
    // The error must blame the damaged installer, not a missing payload.
    EXPECT_EQ(said.find(installer::InstallWork::kNoPayload), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(Software()));
    EXPECT_TRUE(Value(setup::kInstallPathValue).empty());
}

// An older installation known only by install_dir is upgraded where it is.
TEST_F(SilentInstall, AnOlderInstallationKnownByInstallDirIsUpgradedInPlace) {
    const fs::path old = setuptest::Home() / "opt" / "Old Tolvaren";
    WriteFile(old / "bin" / "TVR", "old client");
    WriteFile(old / "unins000.exe", "old uninstaller");
    WriteFile(old / setup::kInstallMarkerName, "version=0.9\n");
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    ASSERT_TRUE(registry.WriteString(root, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue, old.wstring()));
    ASSERT_EQ(RunInstaller({installer::kSilentSwitch}), 0);
    EXPECT_EQ(ReadFile(old / "bin" / "TVR"), ReadFile(FAKE_TVR_PATH));
    EXPECT_FALSE(fs::exists(old / "unins000.exe"));
    EXPECT_FALSE(fs::exists(Software()));
    EXPECT_EQ(Value(setup::kInstallPathValue), (old / "bin" / "TVR").string());
    // After the upgrade the older record's root key is gone as well.
    EXPECT_FALSE(registry.KeyExists(root, setup::kLegacyRootKey));
}

// An older installation known only by install_dir is upgraded in place only
// where the install work will do it (a folder of ours); an older installer's
// folder without our marker keeps its files, the client goes to the default
// folder, and the older record goes either way.
TEST_F(SilentInstall, AnOlderInstallationIsOfferedOnlyWhatWillBeDone) {
    const fs::path old = setuptest::Home() / "opt" / "Old Tolvaren";
    Platform::RegistryStore registry;
    const auto root = Platform::RegistryRoot::LocalMachine;
    const struct {
        const char* what;
        bool marked;
        // Where the client is expected to end up: the old folder when marked, the default folder
        // otherwise.
        fs::path installedAt;
    } cases[] = {
        {"an installation of ours", true, old},
        {"an older installer's folder, no marker", false, Software()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(old);
        fs::remove_all(Software());
        // Each row starts with no client folders and no stored registry.
        fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren" / "registry");
        WriteFile(old / "bin" / "TVR", "old client");
        WriteFile(old / "readme.txt", "the older installer's file");
        if (c.marked)
            WriteFile(old / setup::kInstallMarkerName, "version=0.9\n");
        ASSERT_TRUE(registry.WriteString(root, setup::kLegacySettingsKey, setup::kLegacyInstallDirValue, old.wstring()));
        ASSERT_EQ(RunInstaller({installer::kSilentSwitch}), 0);
        EXPECT_EQ(ReadFile(c.installedAt / "bin" / "TVR"), ReadFile(FAKE_TVR_PATH));
        EXPECT_EQ(Value(setup::kInstallPathValue), (c.installedAt / "bin" / "TVR").string());
        // The older installer's own file stays in both cases.
        EXPECT_EQ(ReadFile(old / "readme.txt"), "the older installer's file");
        if (!c.marked)
            EXPECT_EQ(ReadFile(old / "bin" / "TVR"), "old client");
        // The older record is removed whether or not the folder was upgraded in place.
        EXPECT_FALSE(registry.KeyExists(root, setup::kLegacySettingsKey));
        EXPECT_FALSE(registry.KeyExists(root, setup::kLegacyRootKey));
        setup::ProcessCloser::CloseAllByProgram((c.installedAt / "bin" / "TVR").string(), 200);
    }
}

}  // namespace
