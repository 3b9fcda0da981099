// The install work with a payload packed by 7zr from a small tree whose client
// is fake_tvr: a fresh installation into a folder with a blank and a quote, an
// upgrade that keeps a user-changed file outside the table, and the failing
// steps with their texts.
#include "InstallWork.h"

#include "InstallerTree.h"
#include "SetupSandbox.h"
#include "desktop/Autostart.h"
#include "desktop/DesktopEntry.h"
#include "registry/RegistryStore.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/SetupNames.h"
#include "setup/ShellFolders.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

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
        request.softwareFolder = (setuptest::Home() / "My \"Soft\" ware" / "Tolvaren").string();
        request.gameFolder = (setuptest::Home() / "Games" / "Tolvaren").string();
        request.packageName = "abc";
        request.version = "1.0.0.1";
        request.publisher = "Test Publisher";
        request.pauseMs = 0;
        // Every test starts on a machine without an installation.
        fs::remove_all(setuptest::Home() / "My \"Soft\" ware");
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

TEST_F(Install, AFreshInstallationIntoAFolderWithABlankAndAQuote) {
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
    request.upgrade = true;
    const installer::InstallOutcome out = InstallWork::Run(request, nullptr, false);
    ASSERT_TRUE(out.ok) << out.failureText;
    EXPECT_EQ(ReadFile(S + "/bin/defaults.cfg"), "the user's own settings");
    EXPECT_EQ(ReadFile(S + "/bin/skin/TVR.ui"), "skin v2");  // in the table: replaced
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
        EXPECT_FALSE(Platform::RegistryStore().KeyExists(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey));
        EXPECT_EQ(out.client, -1);
    }
    EXPECT_FALSE(fs::exists(m_marker));
}

}  // namespace
