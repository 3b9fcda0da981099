// The installer's upgrade and the real TvrUpdate on one installation at once:
// each started while the other unpacks and while it swaps. The one that came
// second never undoes or deletes what the first is doing; the installer closes
// a running updater and takes over, and every case ends with one whole version
// and nothing of either run left in the installation.
//
// The installer runs in this process (held in its archiver or at a point of its
// swap); the updater is the real program, held with the preloaded slow step
// libswapgate.so.
#include "InstallWork.h"

#include "InstallerTree.h"
#include "SetupSandbox.h"
#include "ZipWriter.h"
#include "host/FileMd5.h"
#include "host/UpgradeManifest.h"
#include "setup/ProcessCloser.h"
#include "setup/StagedSwap.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using installer::InstallWork;
using setuptest::ReadFile;
using setuptest::WaitUntil;
using setuptest::WriteFile;

namespace {

fs::path UpgradeFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUpgradePath())); }

class TwoPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        m_inst = setuptest::MakeInstallation(
            "Tolvaren", setuptest::kUpdaterFiles, FAKE_TVR_PATH);
        WriteFile(m_inst.bin / "data.txt", "old data");
        setenv("FAKE_TVR_MARKER", (setuptest::Home() / "client-started").c_str(), 1);
        m_gate = setuptest::Home() / "gate";
        fs::remove_all(m_gate);
        fs::create_directories(m_gate);

        // The installer's payload: the client tree of the new version, with
        // the updater (packed once, stored uncompressed: the programs are big).
        const fs::path payload = setuptest::Home() / "payload.7z";
        if (!fs::exists(payload)) {
            const fs::path tree = setuptest::Home() / "tree";
            setuptest::WriteClientTree(tree);
            for (const std::string& name : setuptest::kUpdaterFiles)
                fs::copy_file(setuptest::BuildBin() / name, tree / "bin" / name);
            ASSERT_EQ(setuptest::Run(setuptest::Archiver(), {"a", "-bd", "-mx=0", payload.string(),
                                                             (tree / "bin").string(), (tree / "Uninstall").string()}),
                      0);
        }
        // An archiver that waits at its start while gate-archiver exists.
        const fs::path archiver = setuptest::Home() / "held-archiver";
        WriteFile(archiver, "#!/bin/sh\ntouch \"" + (m_gate / "at-archiver").string() + "\"\nwhile [ -e \"" +
                                (m_gate / "gate-archiver").string() + "\" ]; do sleep 0.05; done\nexec " +
                                setuptest::Archiver() + " \"$@\"\n");
        fs::permissions(archiver, fs::perms::owner_all);
        m_request.payload = payload.string();
        m_request.archiver = archiver.string();
        m_request.softwareFolder = m_inst.root.string();
        m_request.gameFolder = (setuptest::Home() / "Games").string();
        m_request.upgrade = true;
        m_request.version = "1.0.0.2";
        m_request.pauseMs = 0;

        // The updater's package, downloaded already, and its manifest.
        fs::remove_all(UpgradeFolder());
        fs::create_directories(UpgradeFolder());
        m_package = UpgradeFolder() / "pkg.zip";
        ASSERT_TRUE(testzip::Write(m_package.string(), {{"bin/data.txt", "new data"}}));
        UpdateInfo info;
        SetUpdateField(info.UpdateType, L"Silence");
        SetUpdateField(info.Url, L"https://127.0.0.1:9/download/pkg.zip");
        SetUpdateField(info.MD5, Util::StringEncoding::fromUtf8(GetFileMd5(m_package.wstring())));
        SetUpdateField(info.FileSize, L"100");
        SetUpdateField(info.Version, L"1.0.0.2");
        ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), info));
    }
    void TearDown() override {
        setup::StagedSwap::SetStepHookForTests(nullptr);
        fs::remove_all(m_gate);
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TvrUpdate").string(), 500);
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 500);
    }

    std::string Argument() { return "|" + UpgradeFolder().string() + "/|"; }
    // The real updater, held by the slow step at the call gate-<call> names.
    pid_t StartHeldUpdater(const std::string& call) {
        WriteFile(m_gate / ("gate-" + call), "");
        const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
        setenv("LD_PRELOAD", SWAPGATE_PATH, 1);
        setenv("SWAPGATE_DIR", m_gate.c_str(), 1);
        const pid_t pid = setuptest::Start(m_inst.bin / "TvrUpdate", {Argument()});
        unsetenv("LD_PRELOAD");
        unsetenv("SWAPGATE_DIR");
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(m_gate / ("at-" + call)); }));
        return pid;
    }
    std::vector<std::string> Private() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_inst.root))
            if (entry.path().filename().string().rfind(".tvr-", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    // The installer's version in place, whole, and nothing of either run left.
    void ExpectInstalled(const installer::InstallOutcome& out) {
        ASSERT_TRUE(out.ok) << out.failureText;
        EXPECT_EQ(ReadFile(m_inst.bin / "skin" / "TVR.ui"), "skin v2");
        EXPECT_EQ(ReadFile(m_inst.root / "Uninstall"), "uninstaller v2");
        EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");  // the update was not applied meanwhile
        EXPECT_EQ(Private(), std::vector<std::string>{});
    }

    // The installer on a thread of its own, held just after its program
    // folder's exchange (m_held) until m_go is set.
    std::thread StartInstallerHeldAfterExchange(installer::InstallOutcome& out) {
        setup::StagedSwap::SetStepHookForTests([this](size_t) {
            if (!m_held && ReadFile(m_inst.bin / "skin" / "TVR.ui") == "skin v2") {
                m_held = true;
                while (!m_go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        return std::thread([this, &out] { out = InstallWork::Run(m_request, nullptr, false); });
    }

    setuptest::Installation m_inst;
    std::atomic<bool> m_held{false}, m_go{false};
    fs::path m_gate;
    fs::path m_package;
    installer::InstallRequest m_request;
};

// The updater finds the installation locked: it changes nothing, keeps its
// package for a later start and ends; the installer's staging folder stays.
TEST_F(TwoPrograms, TheUpdaterStartedWhileTheInstallerUnpacksLeavesItAlone) {
    WriteFile(m_gate / "gate-archiver", "");
    installer::InstallOutcome out;
    std::thread installer([&] { out = InstallWork::Run(m_request, nullptr, false); });
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_gate / "at-archiver"); }));
    const std::vector<std::string> staged = Private();
    EXPECT_FALSE(staged.empty());

    EXPECT_EQ(setuptest::Run(m_inst.bin / "TvrUpdate", {Argument()}), 0);
    EXPECT_EQ(Private(), staged);
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
    EXPECT_TRUE(fs::exists(m_package));

    fs::remove(m_gate / "gate-archiver");
    installer.join();
    ExpectInstalled(out);
}

// Held after the program folder's exchange, before the journal says
// committed: the updater must not roll that back under the installer.
TEST_F(TwoPrograms, TheUpdaterStartedDuringTheInstallersSwapLeavesItAlone) {
    installer::InstallOutcome out;
    std::thread installer = StartInstallerHeldAfterExchange(out);
    ASSERT_TRUE(WaitUntil([&] { return m_held.load(); }));

    EXPECT_EQ(setuptest::Run(m_inst.bin / "TvrUpdate", {Argument()}), 0);
    EXPECT_TRUE(fs::exists(m_inst.root / setup::StagedSwap::kJournalName));
    EXPECT_EQ(ReadFile(m_inst.bin / "skin" / "TVR.ui"), "skin v2");
    EXPECT_TRUE(fs::exists(m_package));

    m_go = true;
    installer.join();
    ExpectInstalled(out);
}

// An updater that started from bin/ just as the installer's swap exchanged
// it runs from the swap's private folder (the old bin/, now
// ".tvr-next-…/bin"): it still knows its installation, finds it busy and
// stops. It keeps its package and manifest for a later run, leaves no notice
// (nothing failed) and starts no client, from the private folder or from bin/.
TEST_F(TwoPrograms, AnUpdaterRunningFromTheSwapsPrivateFolderStopsOnTheBusyInstallation) {
    installer::InstallOutcome out;
    std::thread installer = StartInstallerHeldAfterExchange(out);
    ASSERT_TRUE(WaitUntil([&] { return m_held.load(); }));
    fs::path oldBin;
    for (const std::string& name : Private())
        if (name.rfind(setup::StagedSwap::kNextStem, 0) == 0 && fs::exists(m_inst.root / name / "bin" / "TvrUpdate"))
            oldBin = m_inst.root / name / "bin";
    const fs::path log =
        fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())) / "TvrUpgrade.log";
    const size_t logBefore = ReadFile(log).size();
    const fs::path marker = setuptest::Home() / "client-started";
    fs::remove(marker);
    EXPECT_FALSE(oldBin.empty()) << "no old program folder in a private folder";
    if (!oldBin.empty())
        EXPECT_EQ(setuptest::Run(oldBin / "TvrUpdate", {Argument()}), 0);
    EXPECT_TRUE(fs::exists(m_package));
    EXPECT_TRUE(fs::exists(UpgradeFolder() / "UpGradeConfig.xml"));
    EXPECT_FALSE(fs::exists(UpgradeFolder() / "UpdateNotice.txt"));
    const std::string said = ReadFile(log).substr(logBefore);
    EXPECT_NE(said.find("another set-up program is changing " + m_inst.root.string()), std::string::npos) << said;
    EXPECT_NE(said.find("the updater stops"), std::string::npos) << said;

    m_go = true;
    installer.join();
    ExpectInstalled(out);
    EXPECT_TRUE(fs::exists(m_package));
    EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
}

// The installer closes the updater held in its unpacking or in its swap (the
// journal written, the new program folder built, the exchange next), undoes
// what it left and installs.
TEST_F(TwoPrograms, TheInstallerClosesAnUpdaterAtWorkAndTakesOver) {
    for (const char* call : {"mkdir", "renameat2"}) {
        SCOPED_TRACE(call);
        fs::remove_all(m_gate);
        fs::create_directories(m_gate);
        const pid_t updater = StartHeldUpdater(call);
        EXPECT_FALSE(Private().empty());
        if (std::string(call) == "renameat2")
            EXPECT_TRUE(fs::exists(m_inst.root / setup::StagedSwap::kJournalName));

        fs::remove(m_gate / "gate-archiver");
        const installer::InstallOutcome out = InstallWork::Run(m_request, nullptr, false);
        EXPECT_TRUE(setup::ProcessCloser::FindByProgram((m_inst.bin / "TvrUpdate").string()).empty());
        setuptest::Wait(updater, 10000);
        ExpectInstalled(out);
        EXPECT_FALSE(fs::exists(m_inst.root / setup::StagedSwap::kJournalName));
    }
}

}  // namespace
