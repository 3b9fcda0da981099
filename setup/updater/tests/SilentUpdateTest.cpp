// TvrUpdate's silent type as a child process against the development platform:
// a sandbox HOME with a copied installation whose client is fake_tvr.
#include "DevServerEnvironment.h"
#include "SetupSandbox.h"
#include "SpecialFiles.h"
#include "ZipWriter.h"
#include "host/FileMd5.h"
#include "host/UpgradeManifest.h"
#include "process/NamedLock.h"
#include "setup/AddedFiles.h"
#include "setup/FreshStaging.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/StagedSwap.h"
#include "setup/SwapLock.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using setuptest::ReadFile;
using setuptest::WriteFile;

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new servertest::ServerEnvironment);

fs::path UpgradeFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUpgradePath())); }
fs::path Manifest() { return UpgradeFolder() / "UpGradeConfig.xml"; }

class SilentUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        m_name = "pkg-" + std::to_string(++count) + ".zip";
        m_inst = setuptest::MakeInstallation(
            "inst-" + std::to_string(count),
            setuptest::kUpdaterFiles, FAKE_TVR_PATH);
        WriteFile(m_inst.bin / "data.txt", "old data");
        m_marker = m_inst.root / "client-started";
        setenv("FAKE_TVR_MARKER", m_marker.c_str(), 1);
        setenv("FAKE_TVR_MODE", "term", 1);
        fs::remove_all(UpgradeFolder());
        fs::create_directories(UpgradeFolder());
        servertest::g_server->clearRequests();
        servertest::g_server->clearFaults();
    }
    void TearDown() override {
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 500);
    }

    // A package on the server: the new data file and a new client program.
    std::string ServePackage(const std::vector<testzip::Item>& items) {
        const fs::path file = fs::path(servertest::g_server->dataDir()) / "update" / m_name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(testzip::Write(file.string(), items));
        return GetFileMd5(file.wstring());
    }
    std::vector<testzip::Item> GoodItems() {
        return {{"bin/", "", 0755}, {"bin/data.txt", "new data"}, {"bin/TVR", ReadFile(FAKE_TVR_PATH), 0755},
                {"bin/added/extra.txt", "extra"}};
    }
    void WriteManifest(const std::string& url, const std::string& md5, const std::string& type = "Silence") {
        UpdateInfo info;
        SetUpdateField(info.UpdateType, Util::StringEncoding::fromUtf8(type));
        SetUpdateField(info.Url, Util::StringEncoding::fromUtf8(url));
        SetUpdateField(info.MD5, Util::StringEncoding::fromUtf8(md5));
        SetUpdateField(info.FileSize, L"1000");
        SetUpdateField(info.Version, L"1.0.0.2");
        ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), info));
    }
    std::string Url() { return servertest::g_server->httpsBase() + "/download/update/" + m_name; }
    int Requests() { return static_cast<int>(servertest::g_server->requests("/download/update/" + m_name).size()); }
    int RunUpdater(const std::vector<std::string>& args) { return setuptest::Run(m_inst.bin / "TvrUpdate", args); }
    int RunUpdater() { return RunUpdater({"|" + UpgradeFolder().string() + "/|"}); }
    pid_t StartClient() {
        const pid_t pid = setuptest::Start(m_inst.bin / "TVR", {});
        EXPECT_TRUE(setuptest::WaitUntil([&] { return !setuptest::MarkerPids(m_marker).empty(); }));
        return pid;
    }

    std::string m_name;
    setuptest::Installation m_inst;
    fs::path m_marker;
};

TEST_F(SilentUpdate, FirstRunDownloadsSecondRunClosesAppliesAndRestarts) {
    const std::string md5 = ServePackage(GoodItems());
    WriteManifest(Url(), md5);
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(Requests(), 1);
    ASSERT_TRUE(fs::exists(UpgradeFolder() / m_name));
    EXPECT_EQ(GetFileMd5((UpgradeFolder() / m_name).wstring()), md5);
    EXPECT_TRUE(fs::exists(Manifest()));
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");

    const pid_t client = StartClient();
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(setuptest::Wait(client, 5000), 0);  // closed in order by SIGTERM
    EXPECT_EQ(Requests(), 1);                     // nothing downloaded again
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "new data");
    EXPECT_EQ(ReadFile(m_inst.bin / "added" / "extra.txt"), "extra");
    EXPECT_FALSE(fs::exists(UpgradeFolder() / m_name));
    EXPECT_FALSE(fs::exists(Manifest()));
    // The restarted client wrote its own line; it is told the updater started it.
    EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 2; }));
    const std::string lines = ReadFile(m_marker);
    EXPECT_NE(lines.find("\n-afterupdate\n", lines.rfind("pid ")), std::string::npos) << lines;
    EXPECT_EQ(setup::ProcessCloser::FindByProgram((m_inst.bin / "TVR").string()).size(), 1u);
}

// A silent run shows no window: it loads neither Qt nor the window kit, whose
// loading and relocation cost a small update more than its download.
TEST_F(SilentUpdate, ASilentRunLoadsNoWindowLibrary) {
    const std::string md5 = ServePackage(GoodItems());
    WriteManifest(Url(), md5);
    const fs::path trace = setuptest::Home() / "loader-trace";
    fs::remove_all(trace);
    fs::create_directories(trace);
    setenv("LD_DEBUG", "files", 1);
    setenv("LD_DEBUG_OUTPUT", (trace / "run").c_str(), 1);
    const int code = RunUpdater();
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    ASSERT_EQ(code, 0);
    EXPECT_EQ(GetFileMd5((UpgradeFolder() / m_name).wstring()), md5);
    std::string loaded;
    for (const fs::directory_entry& file : fs::directory_iterator(trace))
        loaded += ReadFile(file.path());
    ASSERT_NE(loaded.find("libHttpPorter.so"), std::string::npos) << "no loader trace";
    for (const char* library : {"libQt6", "libTvrDuiLib.so", "libTvrUpdateWindow.so", "libX11", "libxcb"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " loaded by a silent run";
}

TEST_F(SilentUpdate, AnMd5MismatchIsDownloadedFourTimesThenEverythingGoes) {
    ServePackage(GoodItems());
    WriteManifest(Url(), std::string(32, 'a'));
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(Requests(), 4);
    EXPECT_FALSE(fs::exists(UpgradeFolder() / m_name));
    EXPECT_FALSE(fs::exists(Manifest()));
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
}

// The server first answers with something else (a JSON page, complete and
// successful as far as HTTP tells); the package that follows, several MiB that
// arrive in many pieces, is checked from its own first byte and kept.
TEST_F(SilentUpdate, AWrongAnswerThenTheWholePackageIsKept) {
    std::string noise(3 * 1024 * 1024, '\0');
    unsigned seed = 7;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    std::vector<testzip::Item> items = GoodItems();
    items.push_back({"bin/noise.bin", noise});
    const std::string md5 = ServePackage(items);
    WriteManifest(Url(), md5);
    ASSERT_TRUE(servertest::g_server->armFault("/download/update/" + m_name, "status:200", 1));
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(Requests(), 2);
    EXPECT_EQ(GetFileMd5((UpgradeFolder() / m_name).wstring()), md5);
    EXPECT_TRUE(fs::exists(Manifest()));
}

// What took the package's name in the upgrade folder (a FIFO nobody reads, a
// socket, a link to a device, a folder) is never opened for the download: each
// download fails its check at once and the run ends after its retries, the
// installation as it was.
TEST_F(SilentUpdate, SpecialFilesInPlaceOfThePackageEndTheRunWithoutWaiting) {
    const std::string md5 = ServePackage(GoodItems());
    const fs::path package = UpgradeFolder() / m_name;
    for (const tvrtest::SpecialCase& c : tvrtest::SpecialCases()) {
        SCOPED_TRACE(c.name);
        const int socket = tvrtest::MakeSpecial(package, c.kind);
        WriteManifest(Url(), md5);
        const int before = Requests();
        EXPECT_EQ(RunUpdater(), 0) << "-1000: the run did not end";
        EXPECT_EQ(Requests() - before, 4);
        EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
        if (socket >= 0)
            ::close(socket);
        fs::remove_all(package);
    }
}

// A FIFO nobody reads at the name of the record of added files: the updater
// does not wait on it with the installation's lock held and its client
// closed. The update fails at once, the installation stays as it was, the
// closed client is started again with the note, and the next update fails
// the same way instead of hanging.
TEST_F(SilentUpdate, AFifoAtTheRecordOfAddedFilesFailsTheUpdateAndRestartsTheClient) {
    const fs::path record = m_inst.root / setup::kAddedFilesName;
    tvrtest::MakeSpecial(record, tvrtest::SpecialKind::Fifo);
    const fs::path package = UpgradeFolder() / m_name;
    for (const char* run : {"the update", "the next update"}) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(testzip::Write(package.string(), GoodItems()));
        WriteManifest(Url(), GetFileMd5(package.wstring()));
        fs::remove(m_marker);
        const pid_t client = StartClient();
        EXPECT_EQ(setuptest::Run(m_inst.bin / "TvrUpdate", {"|" + UpgradeFolder().string() + "/|"}, 30000), 0)
            << "-1000: the updater waited on the record";
        EXPECT_EQ(setuptest::Wait(client, 5000), 0);
        EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(m_inst.bin / "added"));
        for (const auto& entry : fs::directory_iterator(m_inst.root))
            EXPECT_EQ(entry.path().filename().string().rfind(".tvr-", 0), std::string::npos) << entry.path();
        EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 2; }));
        EXPECT_NE(ReadFile(UpgradeFolder() / "UpdateNotice.txt").find("更新失败"), std::string::npos);
        fs::remove(UpgradeFolder() / "UpdateNotice.txt");
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 500);
    }
}

TEST_F(SilentUpdate, AnHttpPackageOrAManifestWithoutMd5IsRefused) {
    const std::string md5 = ServePackage(GoodItems());
    const struct {
        std::string url, md5;
    } cases[] = {
        {servertest::g_server->httpBase() + "/download/update/" + m_name, md5},
        {"HTTP://127.0.0.1:1/download/update/" + m_name, md5},
        {Url(), ""},
        {Url(), "not-an-md5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.md5);
        WriteManifest(c.url, c.md5);
        EXPECT_EQ(RunUpdater(), 0);
        EXPECT_FALSE(fs::exists(Manifest()));
        EXPECT_FALSE(fs::exists(UpgradeFolder() / m_name));
    }
    EXPECT_EQ(Requests(), 0);
}

TEST_F(SilentUpdate, AHostileOrCutPackageKeepsTheOldInstallationAndRestartsIt) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"parent", [&](const fs::path& p) { testzip::Write(p.string(), {{"bin/data.txt", "new"}, {"../escape.txt", "x"}}); }},
        {"link", [&](const fs::path& p) { testzip::Write(p.string(), {{"bin/data.txt", "new"}, {"bin/l", "/etc", 0777, true}}); }},
        // A refused name that would end the log line and forge the next one.
        {"forged log line",
         [&](const fs::path& p) {
             testzip::Write(p.string(), {{"bin/data.txt", "new"},
                                         {"../x\n2026-01-01 00:00:00.000 INFO FORGED update applied\\", "x"}});
         }},
        {"cut",
         [&](const fs::path& p) {
             testzip::Write(p.string(), {{"bin/data.txt", std::string(200000, 'n')}, {"bin/more.txt", std::string(200000, 'm')}});
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path package = UpgradeFolder() / m_name;
        c.make(package);
        // Already downloaded and whole as far as its MD5 tells.
        WriteManifest(Url(), GetFileMd5(package.wstring()));
        fs::remove(m_marker);
        const pid_t client = StartClient();
        ASSERT_EQ(RunUpdater(), 0);
        EXPECT_EQ(setuptest::Wait(client, 5000), 0);
        EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(m_inst.root.parent_path() / "escape.txt"));
        EXPECT_FALSE(fs::exists(m_inst.bin / "l"));
        EXPECT_FALSE(fs::exists(package));
        EXPECT_FALSE(fs::exists(Manifest()));
        EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 2; }));
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 500);
    }
    EXPECT_EQ(Requests(), 0);
    const std::string log = ReadFile(
        fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())) / "TvrUpgrade.log");
    EXPECT_EQ(log.find("\n2026-01-01 00:00:00.000 INFO FORGED"), std::string::npos) << log;
    EXPECT_NE(log.find("../x\\x0a2026-01-01 00:00:00.000 INFO FORGED update applied\\x5c"), std::string::npos) << log;
}

TEST_F(SilentUpdate, AFolderWithoutTheInstallMarkerIsNotUpdated) {
    fs::remove(m_inst.root / setup::kInstallMarkerName);
    const fs::path package = UpgradeFolder() / m_name;
    testzip::Write(package.string(), GoodItems());
    WriteManifest(Url(), GetFileMd5(package.wstring()));
    const pid_t client = StartClient();
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
    EXPECT_EQ(setup::ProcessCloser::FindByProgram((m_inst.bin / "TVR").string()), std::vector<pid_t>{client});
    kill(client, SIGTERM);
    setuptest::Wait(client);
}

// A marker in the home does not make the home an installation: the updater
// lying in ~/bin refuses, and a package cannot unpack over ~/.profile.
TEST_F(SilentUpdate, AMarkerInTheHomeLetsNoPackageUnpackThere) {
    const fs::path home = setuptest::Home();
    fs::create_directories(home / "bin");
    for (const std::string& file : setuptest::kUpdaterFiles)
        fs::copy_file(setuptest::BuildBin() / file, home / "bin" / file, fs::copy_options::overwrite_existing);
    fs::copy_file(FAKE_TVR_PATH, home / "bin" / "TVR", fs::copy_options::overwrite_existing);
    WriteFile(home / setup::kInstallMarkerName, "version=1.0.0.1\n");
    WriteFile(home / ".profile", "the user's profile");
    const fs::path package = UpgradeFolder() / m_name;
    ASSERT_TRUE(testzip::Write(package.string(), {{".profile", "overwritten"}, {"bin/data.txt", "new data"}}));
    WriteManifest(Url(), GetFileMd5(package.wstring()));
    fs::remove(m_marker);
    EXPECT_EQ(setuptest::Run(home / "bin" / "TvrUpdate", {"|" + UpgradeFolder().string() + "/|"}), 0);
    EXPECT_EQ(ReadFile(home / ".profile"), "the user's profile");
    EXPECT_FALSE(fs::exists(home / "bin" / "data.txt"));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(Manifest()));
    EXPECT_NE(ReadFile(UpgradeFolder() / "UpdateNotice.txt").find("更新失败"), std::string::npos);
    EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));
    setup::ProcessCloser::CloseAllByProgram((home / "bin" / "TVR").string(), 500);
    fs::remove_all(home / "bin");
    fs::remove(home / setup::kInstallMarkerName);
    fs::remove(home / ".profile");
}

// A package the updater could not unpack is noted by its MD5: handed over
// again it is refused before anything is unpacked or downloaded, and leaves no
// file; a package with another MD5 is downloaded as usual.
TEST_F(SilentUpdate, APackageItCouldNotUnpackIsNeverTriedAgain) {
    const fs::path package = UpgradeFolder() / m_name;
    const auto placeHostile = [&] {
        testzip::Write(package.string(), {{"bin/data.txt", "new"}, {"../escaped.txt", "x"}});
        WriteManifest(Url(), GetFileMd5(package.wstring()));
    };
    placeHostile();
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
    EXPECT_FALSE(fs::exists(package));
    EXPECT_NE(ReadFile(UpgradeFolder() / "Packages.txt").find("refused " + GetFileMd5(package.wstring())),
              std::string::npos);
    fs::remove(UpgradeFolder() / "UpdateNotice.txt");

    // The same package again (a hand-over that did not know): nothing is tried.
    placeHostile();
    const fs::path log = fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())) / "TvrUpgrade.log";
    const size_t logBefore = ReadFile(log).size();
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(ReadFile(log).substr(logBefore).find("UnCompress"), std::string::npos);
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(Manifest()));
    EXPECT_NE(ReadFile(UpgradeFolder() / "UpdateNotice.txt").find("此前已无法解压"), std::string::npos);
    EXPECT_EQ(Requests(), 0);

    // Another package is tried.
    const std::string md5 = ServePackage(GoodItems());
    WriteManifest(Url(), md5);
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(GetFileMd5(package.wstring()), md5);
}

// Another set-up program holds the installation (its swap lock): the updater
// stops at once. It downloads nothing, keeps the manifest for a later run and
// leaves the client to the holder, and says why in its log.
TEST_F(SilentUpdate, ABusyInstallationStopsTheUpdaterAtOnce) {
    WriteManifest(Url(), ServePackage(GoodItems()));
    const fs::path log = fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())) / "TvrUpgrade.log";
    const size_t logBefore = ReadFile(log).size();
    std::unique_ptr<setup::SwapLock> held;
    ASSERT_EQ(setup::SwapLock::Acquire(m_inst.root.string(), 0, held), setup::SwapLock::Result::Acquired);
    EXPECT_EQ(RunUpdater(), 0);
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(fs::exists(Manifest()));
    EXPECT_FALSE(fs::exists(m_marker));  // no client started
    const std::string said = ReadFile(log).substr(logBefore);
    EXPECT_NE(said.find("another set-up program is changing " + m_inst.root.string()), std::string::npos) << said;
    EXPECT_NE(said.find("the updater stops"), std::string::npos) << said;
}

// The recovery at start put the old program folder back under the updater,
// and the old program cannot be started (its file lost its execute bits): the
// updater does not go on as the new program with the old libraries; it ends
// with 1 and says why.
TEST_F(SilentUpdate, AnUpdaterThatCannotStartItselfAgainEnds) {
    WriteManifest(Url(), ServePackage(GoodItems()));
    const fs::path program = m_inst.bin / "TvrUpdate";
    ASSERT_TRUE(setuptest::KillSwapOfAProgramThatCannotStartAgain(m_inst, "TvrUpdate"));
    const fs::path log = fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())) / "TvrUpgrade.log";
    const size_t logBefore = ReadFile(log).size();
    EXPECT_EQ(RunUpdater(), 1);
    EXPECT_FALSE(setuptest::Executable(program));  // the old one is back
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(fs::exists(Manifest()));
    const std::string said = ReadFile(log).substr(logBefore);
    EXPECT_NE(said.find("/bin/TvrUpdate again: Permission denied"), std::string::npos) << said;
}

// The recovery at start undid a swap under the updater, which then started
// itself again: the process started again reports the rollback in its log
// (the first one never got to its log).
TEST_F(SilentUpdate, ARollbackAtStartIsInTheLogOfTheUpdaterStartedAgain) {
    const fs::path data = m_inst.bin / "data.txt";
    ASSERT_TRUE(setuptest::KillSwapOnceInPlace(
        m_inst.root, {"bin/data.txt"}, [](const std::string&, const fs::path& path) { WriteFile(path, "new data"); },
        [data] { return ReadFile(data) == "new data"; }));
    const fs::path log = fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())) / "TvrUpgrade.log";
    const size_t logBefore = ReadFile(log).size();
    EXPECT_EQ(RunUpdater({}), 0);
    EXPECT_EQ(ReadFile(data), "old data");
    const std::string said = ReadFile(log).substr(logBefore);
    EXPECT_NE(said.find("an update of " + m_inst.root.string() +
                        " that a killed program had left halfway was undone; the program started again"),
              std::string::npos)
        << said;
}

// The staging folder a killed installer left beside its software folder goes
// with the next start of the updater.
TEST_F(SilentUpdate, TheStagingAKilledInstallerLeftGoesWithTheUpdatersStart) {
    const fs::path pathFile = setuptest::Home() / "staging-path";
    fs::remove(pathFile);
    const pid_t installer = fork();
    ASSERT_GE(installer, 0);
    if (installer == 0) {
        // An installer killed while it unpacks: its staging folder and note stay.
        fs::create_directories(setuptest::Home() / "apps");
        const setup::FreshStaging staging((setuptest::Home() / "apps" / "Tolvaren").string());
        if (staging.Path().empty())
            _exit(1);
        WriteFile(fs::path(staging.Path()) / "bin" / "TVR", "half unpacked");
        WriteFile(pathFile, staging.Path());
        _exit(0);
    }
    ASSERT_EQ(setuptest::Wait(installer), 0);
    const fs::path left = ReadFile(pathFile);
    ASSERT_TRUE(fs::exists(left / "bin" / "TVR"));
    const fs::path note = setup::FreshStaging::NotePath();
    ASSERT_TRUE(fs::exists(note));
    EXPECT_EQ(RunUpdater({}), 0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(note));
}

// A run started from a swap's private folder works on the installation above
// while that swap's own journal names the folder: here a swap that was killed
// right after it exchanged the program folder (the old one is in its next
// folder). The run undoes that swap, starts again from the installation's bin/
// (the private folder went with the recovery), applies its package there and
// starts the client from bin/, never from the private folder.
TEST_F(SilentUpdate, ARunFromASwapsPrivateFolderUpdatesItsInstallation) {
    const fs::path package = UpgradeFolder() / m_name;
    ASSERT_TRUE(testzip::Write(package.string(), GoodItems()));
    WriteManifest(Url(), GetFileMd5(package.wstring()));
    const fs::path next = m_inst.root / ".tvr-next-Ab12Cd";
    fs::create_directories(next);
    fs::rename(m_inst.bin, next / "bin");
    fs::copy(next / "bin", m_inst.bin, fs::copy_options::recursive);
    WriteFile(m_inst.bin / "data.txt", "the half-swapped version");
    struct stat placed {};
    ASSERT_EQ(stat(m_inst.bin.c_str(), &placed), 0);
    const fs::path journal = m_inst.root / setup::StagedSwap::kJournalName;
    WriteFile(journal, "staging .tvr-staging-Ij56Kl\nbackup .tvr-backup-Ef34Gh\nnext .tvr-next-Ab12Cd\nswap 1 " +
                           std::to_string(placed.st_ino) + " bin\n");
    EXPECT_EQ(setuptest::Run(next / "bin" / "TvrUpdate", {"|" + UpgradeFolder().string() + "/|"}), 0);
    EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "new data");
    EXPECT_FALSE(fs::exists(next));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(Manifest()));
    EXPECT_FALSE(fs::exists(UpgradeFolder() / "UpdateNotice.txt")) << ReadFile(UpgradeFolder() / "UpdateNotice.txt");
    ASSERT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));
    // As the kernel names it: ProgramOf would name a private folder's program by bin/ as well.
    char exe[4096] = {};
    const std::string proc = "/proc/" + std::to_string(setuptest::MarkerPids(m_marker).front()) + "/exe";
    EXPECT_EQ(std::string(exe, std::max<ssize_t>(0, readlink(proc.c_str(), exe, sizeof exe - 1))),
              (m_inst.bin / "TVR").string());
}

// An installation of its own whose folder is named like a swap's private
// folder (the installer accepts "<folder>/.tvr-next-games") is updated itself:
// neither the folder above, which is no installation, nor one that is an
// installation of ours (with no swap under way) is taken for it.
TEST_F(SilentUpdate, AnInstallationNamedLikeASwapFolderIsUpdatedItself) {
    static int count = 0;
    for (const bool aboveIsOurs : {false, true}) {
        SCOPED_TRACE(aboveIsOurs ? "the folder above is an installation of ours" : "the folder above is no installation");
        const std::string above = "apps-" + std::to_string(++count);
        fs::remove_all(setuptest::Home() / above);
        fs::path aboveData;
        if (aboveIsOurs) {
            const setuptest::Installation parent =
                setuptest::MakeInstallation(above, setuptest::kUpdaterFiles, FAKE_TVR_PATH);
            aboveData = parent.bin / "data.txt";
            WriteFile(aboveData, "the other installation's data");
        }
        const setuptest::Installation inst =
            setuptest::MakeInstallation(above + "/.tvr-next-games", setuptest::kUpdaterFiles, FAKE_TVR_PATH);
        WriteFile(inst.bin / "data.txt", "old data");
        fs::remove(m_marker);
        const fs::path package = UpgradeFolder() / m_name;
        ASSERT_TRUE(testzip::Write(package.string(), GoodItems()));
        WriteManifest(Url(), GetFileMd5(package.wstring()));

        EXPECT_EQ(setuptest::Run(inst.bin / "TvrUpdate", {"|" + UpgradeFolder().string() + "/|"}), 0);
        EXPECT_EQ(ReadFile(inst.bin / "data.txt"), "new data");
        EXPECT_EQ(ReadFile(inst.bin / "added" / "extra.txt"), "extra");
        if (aboveIsOurs) {
            EXPECT_EQ(ReadFile(aboveData), "the other installation's data");
            EXPECT_FALSE(fs::exists(aboveData.parent_path() / "added"));
        } else {
            EXPECT_FALSE(fs::exists(setuptest::Home() / above / "bin"));
        }
        EXPECT_FALSE(fs::exists(package));
        EXPECT_FALSE(fs::exists(Manifest()));
        EXPECT_FALSE(fs::exists(UpgradeFolder() / "UpdateNotice.txt"))
            << ReadFile(UpgradeFolder() / "UpdateNotice.txt");
        ASSERT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));
        const pid_t client = setuptest::MarkerPids(m_marker).front();
        EXPECT_EQ(setup::ProcessCloser::ProgramOf(client), (inst.bin / "TVR").string());
        EXPECT_TRUE(setup::ProcessCloser::CloseAllByProgram((inst.bin / "TVR").string(), 2000));
    }
}

TEST_F(SilentUpdate, ASecondInstanceEndsWithMinusOne) {
    std::unique_ptr<Platform::NamedLock> held;
    ASSERT_EQ(Platform::NamedLock::TryAcquire("_TolvarenUpgrade_", held), Platform::NamedLock::Result::Acquired);
    WriteManifest(Url(), ServePackage(GoodItems()));
    EXPECT_EQ(RunUpdater(), -1);
    EXPECT_TRUE(fs::exists(Manifest()));
    EXPECT_EQ(Requests(), 0);
}

TEST_F(SilentUpdate, CommandLinesWithoutAFolderOrWithAnotherFolderReadNothingThere) {
    WriteManifest(Url(), ServePackage(GoodItems()));
    EXPECT_EQ(RunUpdater({}), 0);
    EXPECT_EQ(RunUpdater({"|" + UpgradeFolder().string()}), 0);
    EXPECT_EQ(RunUpdater({"no", "bars"}), 0);
    EXPECT_EQ(Requests(), 0);
    EXPECT_TRUE(fs::exists(Manifest()));

    // Another folder named: only the user's own upgrade folder is read and
    // written; the other one keeps its files.
    const fs::path other = setuptest::Home() / "elsewhere";
    WriteFile(other / "UpGradeConfig.xml", ReadFile(Manifest()));
    WriteFile(other / m_name, "not ours");
    fs::remove(Manifest());
    EXPECT_EQ(RunUpdater({"|" + other.string() + "/|", "trailing|text"}), 0);
    EXPECT_EQ(Requests(), 0);
    EXPECT_EQ(ReadFile(other / m_name), "not ours");
    EXPECT_TRUE(fs::exists(other / "UpGradeConfig.xml"));
}

// After the hand-over the client is gone: an updater that refuses starts it
// again, and the note it leaves tells the client's next start why.
TEST_F(SilentUpdate, ARefusingUpdaterStartsTheClosedClientAgainWithANote) {
    const struct {
        const char* what;
        const char* type;
        bool md5;
        bool marker;
        bool display;
        bool windowLibrary = true;
    } cases[] = {
        {"forced, no display", "Force", true, true, false},
        {"upgrade, no install marker", "Upgrade", true, false, true},
        {"forced, no MD5 (the demo reply)", "Force", false, true, true},
        {"silent, no install marker", "Silence", true, false, true},
        {"upgrade, the window's library missing", "Upgrade", true, true, true, false},
    };
    const char* saved = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = saved ? saved : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_marker);
        const std::string md5 = ServePackage(GoodItems());
        WriteManifest(Url(), c.md5 ? md5 : "", c.type);
        if (!c.marker)
            fs::remove(m_inst.root / setup::kInstallMarkerName);
        if (!c.display) {
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        const fs::path library = m_inst.bin / "libTvrUpdateWindow.so";
        if (!c.windowLibrary)
            fs::rename(library, m_inst.root / "aside.so");
        EXPECT_EQ(RunUpdater(), 0);
        if (!c.windowLibrary)
            fs::rename(m_inst.root / "aside.so", library);
        if (!platform.empty())
            setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        else
            unsetenv("QT_QPA_PLATFORM");
        WriteFile(m_inst.root / setup::kInstallMarkerName, "");
        EXPECT_FALSE(fs::exists(Manifest()));
        EXPECT_EQ(Requests(), 0);
        EXPECT_EQ(ReadFile(m_inst.bin / "data.txt"), "old data");
        EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));
        EXPECT_NE(ReadFile(UpgradeFolder() / "UpdateNotice.txt").find("更新失败"), std::string::npos);
        fs::remove(UpgradeFolder() / "UpdateNotice.txt");
        setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 500);
    }
}

// The manual type in the real program (offscreen): the download starts at once,
// the set-up program (here fake_tvr) is started with mode 0700 and the window
// closes, which ends the updater.
TEST_F(SilentUpdate, AManualUpdateStartsTheDownloadedSetupProgram) {
    fs::copy(setuptest::BuildBin() / "skin", m_inst.bin / "skin", fs::copy_options::recursive);
    const fs::path setupProgram = fs::path(servertest::g_server->dataDir()) / "update" / "tvr_main_setup.run";
    fs::create_directories(setupProgram.parent_path());
    fs::copy_file(FAKE_TVR_PATH, setupProgram, fs::copy_options::overwrite_existing);
    setenv("FAKE_TVR_MODE", "exit", 1);
    WriteManifest(servertest::g_server->httpsBase() + "/download/update/tvr_main_setup.run",
                  GetFileMd5(setupProgram.wstring()), "ManualUpdate");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(RunUpdater(), 0);
    const fs::path downloaded = UpgradeFolder() / "tvr_main_setup.run";
    ASSERT_TRUE(fs::exists(downloaded));
    EXPECT_EQ(fs::status(downloaded).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(setuptest::WaitUntil([&] { return setuptest::MarkerPids(m_marker).size() == 1; }));
    EXPECT_NE(setuptest::ReadFile(m_marker).find(downloaded.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(Manifest()));  // gone once the windowed download completed
}

TEST_F(SilentUpdate, ADownloadErrorWhileOnlineEndsAtOnce) {
    ServePackage(GoodItems());
    WriteManifest(Url(), std::string(32, 'b'));
    ASSERT_TRUE(servertest::g_server->armFault("/download/update/" + m_name, "status:500", 10));
    EXPECT_EQ(RunUpdater(), 0);
    EXPECT_EQ(Requests(), 1);
    EXPECT_TRUE(fs::exists(Manifest()));  // the next start tries again
}

}  // namespace
