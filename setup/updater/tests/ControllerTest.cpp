// The controller on a scripted engine, an injected network probe and clock: its
// retry rules, its endings and what it hands the window. Also the small parsers
// of the manifest and the command line.
#include "CommandLine.h"
#include "ScriptedEngine.h"
#include "UpdateWindowSink.h"
#include "UpgradeMgr.h"
#include "WaitUntil.h"
#include "host/FileMd5.h"
#include "host/UpdateReadiness.h"
#include "setup/InstalledFiles.h"
#include "setup/StagedSwap.h"
#include "util/FilePath.h"
#include "util/Security.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <cwctype>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RecordingWindow : public IUpdateWindowSink {
public:
    void PostDownloadDone() override { ++done; }
    void PostDownloadFailed() override { ++failed; }
    void PostGiveUp() override { ++gaveUp; }
    void PostProgress(uint64_t d, uint64_t s) override {
        lastDownloaded = d;
        lastSize = s;
    }
    std::atomic<int> done{0}, failed{0}, gaveUp{0};
    std::atomic<uint64_t> lastDownloaded{0}, lastSize{0};
};

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    return tvrtest::WaitUntil(pred, limit, 5ms);
}

fs::path UpgradeFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUpgradePath())); }

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(UpgradeFolder());
        fs::create_directories(UpgradeFolder());
        engine = boost::shared_ptr<ScriptedEngine>(new ScriptedEngine);
        options.makeEngine = [this] { return engine; };
        options.networkAlive = [this] { return online.load(); };
        options.wait = [this](std::chrono::milliseconds d) {
            std::lock_guard<std::mutex> hold(waitLock);
            waits.push_back(d);
        };
        options.endProcess = [this](int code) {
            exitCode = code;
            ++endings;
        };
        options.startNetworkWatch = false;
        // An installation of ours, and a client start that is only counted.
        fs::create_directories(InstallRoot());
        std::ofstream(InstallRoot() / setup::kInstallMarkerName) << "";
        options.installRoot = InstallRoot().string();
        options.startClient = [this] {
            ++clientStarts;
            // The client's start looks for a running updater: the lock is gone by now.
            startedWithLockHeld += lockReleases.load() == 0;
            return true;
        };
        options.releaseLock = [this] { ++lockReleases; };
    }
    static fs::path InstallRoot() { return UpgradeFolder().parent_path().parent_path() / "installation"; }
    void WriteManifest(const std::wstring& type, const std::wstring& md5 = std::wstring(32, L'a'),
                       const std::wstring& url = L"https://127.0.0.1:1/download/update/pkg.zip") {
        UpdateInfo info;
        SetUpdateField(info.UpdateType, type);
        SetUpdateField(info.Url, url);
        SetUpdateField(info.MD5, md5);
        SetUpdateField(info.FileSize, L"1000");
        ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), info));
    }
    bool ManifestExists() { return fs::exists(UpgradeFolder() / "UpGradeConfig.xml"); }
    // The installation's stamp, after its client program was made when missing.
    static std::string ClientProgramStamp(const fs::path& root) {
        fs::create_directories(root / "bin");
        if (!fs::exists(root / "bin" / "TVR"))
            std::ofstream(root / "bin" / "TVR") << "client";
        return UpdateReadiness::InstallationStamp(root.string());
    }
    static void RememberApplied(const std::wstring& md5, const fs::path& root) {
        const std::string stamp = ClientProgramStamp(root);
        ASSERT_FALSE(stamp.empty());
        ASSERT_TRUE(
            UpdateReadiness::Remember(UpgradeFolder().wstring(), md5, UpdateReadiness::Outcome::Applied, stamp));
    }
    fs::path Package() { return UpgradeFolder() / "pkg.zip"; }

    boost::shared_ptr<ScriptedEngine> engine;
    CUpgradeMgr::Options options;
    std::atomic<bool> online{true};
    std::mutex waitLock;
    std::vector<std::chrono::milliseconds> waits;
    std::atomic<int> exitCode{-99};
    std::atomic<int> endings{0};
    std::atomic<int> clientStarts{0};
    std::atomic<int> lockReleases{0};
    std::atomic<int> startedWithLockHeld{0};
};

// An updater killed in the middle of its swap left the installation half new:
// the next run puts the old files back before it reads its manifest, even when
// it has nothing to update.
TEST_F(Controller, AnInterruptedSwapIsUndoneBeforeAnythingElse) {
    const auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << text;
    };
    const auto read = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    write(InstallRoot() / "bin" / "TVR", "new TVR");
    write(InstallRoot() / ".tvr-backup-Ab12Cd" / "bin" / "TVR", "old TVR");
    write(InstallRoot() / ".tvr-staging-Ef34Gh" / "bin" / "lib.so", "new lib");
    write(InstallRoot() / setup::StagedSwap::kJournalName,
          "staging .tvr-staging-Ef34Gh\nbackup .tvr-backup-Ab12Cd\nfile 1 bin/TVR\n");
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());  // no manifest: the run ends
    EXPECT_EQ(endings.load(), 1);
    EXPECT_EQ(read(InstallRoot() / "bin" / "TVR"), "old TVR");
    EXPECT_FALSE(fs::exists(InstallRoot() / setup::StagedSwap::kJournalName));
    EXPECT_FALSE(fs::exists(InstallRoot() / ".tvr-backup-Ab12Cd"));
    EXPECT_FALSE(fs::exists(InstallRoot() / ".tvr-staging-Ef34Gh"));
}

TEST_F(Controller, AnErrorWhileTheNetworkIsUpEndsTheRun) {
    WriteManifest(L"Silence");
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    ASSERT_EQ(engine->Count(), 1u);
    EXPECT_EQ(engine->ids[0], CUpgradeMgr::kPackageRequestId);
    mgr.WatchNetworkOnce();
    engine->OnStarted(2, 0, 0, nullptr);
    engine->OnErrored(2, -15, 7, nullptr);
    EXPECT_EQ(endings.load(), 1);
    EXPECT_EQ(exitCode.load(), 0);
    EXPECT_EQ(engine->Count(), 1u);
    EXPECT_TRUE(ManifestExists());
    EXPECT_TRUE(waits.empty());
}

TEST_F(Controller, WhileTheNetworkIsDownAnErrorIsRetriedAtMostThreeTimesAfterTwoSeconds) {
    WriteManifest(L"Silence");
    online = false;
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    mgr.WatchNetworkOnce();
    ASSERT_TRUE(mgr.NetworkDown());
    for (size_t retry = 1; retry <= 3; ++retry) {
        engine->OnErrored(2, -15, 7, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return engine->Count() == retry + 1; })) << retry;
        EXPECT_EQ(endings.load(), 0);
    }
    engine->OnErrored(2, -15, 7, nullptr);
    EXPECT_EQ(endings.load(), 1);
    EXPECT_EQ(engine->Count(), 4u);
    EXPECT_FALSE(ManifestExists());
    std::lock_guard<std::mutex> hold(waitLock);
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, 2000ms));
}

TEST_F(Controller, TheWatchFindingTheNetworkAgainResetsTheRetries) {
    WriteManifest(L"Silence");
    online = false;
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    mgr.WatchNetworkOnce();
    engine->OnErrored(2, -15, 7, nullptr);
    engine->OnErrored(2, -15, 7, nullptr);
    EXPECT_EQ(mgr.ErrorRetries(), 2);
    online = true;
    mgr.WatchNetworkOnce();
    EXPECT_FALSE(mgr.NetworkDown());
    EXPECT_EQ(mgr.ErrorRetries(), 0);
    ASSERT_TRUE(WaitUntil([&] { return engine->Count() == 3; }));
    // Notifications of other requests change nothing.
    engine->OnErrored(9, -15, 7, nullptr);
    engine->OnCompleted(9, 0, 0, nullptr);
    EXPECT_EQ(endings.load(), 0);
}

TEST_F(Controller, ASilentRunThatCannotStartOrHearsNothingEnds) {
    WriteManifest(L"Silence");
    engine->refuse = true;
    {
        CUpgradeMgr mgr(options);
        mgr.Init(UpgradeFolder().wstring());
        EXPECT_EQ(endings.load(), 1);
    }
    engine->refuse = false;
    endings = 0;
    options.wait = nullptr;  // the real clock, cut short by the destructor
    options.startNetworkWatch = true;
    options.probeInterval = 10ms;
    options.silentIdleLimit = 200ms;
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    EXPECT_EQ(engine->Count(), 2u);  // the refused one and this one
    EXPECT_TRUE(WaitUntil([&] { return endings.load() == 1; }, 5s));
}

TEST_F(Controller, SilentMd5FailuresDownloadFourTimesThenDeleteEverything) {
    WriteManifest(L"Silence");
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(engine->Count(), static_cast<size_t>(i + 1));
        engine->Deliver("not the package");
    }
    EXPECT_EQ(engine->Count(), 4u);
    EXPECT_EQ(endings.load(), 1);
    EXPECT_FALSE(fs::exists(Package()));
    EXPECT_FALSE(ManifestExists());
}

TEST_F(Controller, ASilentDownloadThatMatchesEndsLeavingThePackage) {
    const std::string body = "the package bytes";
    const fs::path probe = UpgradeFolder() / "probe";
    std::ofstream(probe) << body;
    const std::wstring md5 = Util::StringEncoding::fromUtf8(GetFileMd5(probe.wstring()));
    fs::remove(probe);
    WriteManifest(L"Silence", md5);
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    engine->Deliver(body);
    EXPECT_EQ(endings.load(), 1);
    EXPECT_TRUE(fs::exists(Package()));
    EXPECT_TRUE(ManifestExists());
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::wstring Md5Of(const std::string& body) { return Util::StringEncoding::fromUtf8(Util::USecurityTools::md5(body)); }

// A package text of a few blocks of the digest, every byte value in it.
std::string PackageBody() {
    std::string body(700 * 1024 + 13, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131) ^ (i >> 9));
    return body;
}

void DeliverInPieces(ScriptedEngine& engine, const std::string& body, size_t piece) {
    engine.OnStarted(2, 0, 0, nullptr);
    std::string copy = body;
    for (size_t at = 0; at < copy.size(); at += piece)
        engine.OnWriteData(2, copy.data() + at, 1, static_cast<unsigned>(std::min(piece, copy.size() - at)), 0, 0,
                           nullptr);
    engine.OnCompleted(2, 0, 0, nullptr);
}

// The MD5 is taken from the bytes as they are written: however the body is cut,
// the package on disk is the body and it is accepted.
TEST_F(Controller, APackageArrivingInPiecesIsCheckedAsItIsWritten) {
    const std::string body = PackageBody();
    const struct {
        const char* what;
        size_t piece;
        bool upperCaseMd5;
    } cases[] = {
        {"bytewise", 1, false},
        {"odd pieces", 7, false},
        {"the engine's usual pieces", 16384, true},
        {"pieces across the digest's blocks", 65536 + 3, false},
        {"at once", body.size(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        endings = 0;
        std::wstring md5 = Md5Of(body);
        if (c.upperCaseMd5)
            for (wchar_t& ch : md5)
                ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
        WriteManifest(L"Silence", md5);
        CUpgradeMgr mgr(options);
        mgr.Init(UpgradeFolder().wstring());
        DeliverInPieces(*engine, body, c.piece);
        EXPECT_EQ(endings.load(), 1);
        EXPECT_EQ(mgr.Md5Retries(), 0);
        EXPECT_EQ(ReadAll(Package()), body);
        EXPECT_TRUE(ManifestExists());
        fs::remove(Package());
    }
}

// A transfer that starts again writes the package and takes its digest from the
// first byte: what an earlier, failed or wrong transfer brought counts for nothing.
TEST_F(Controller, EveryTransferIsCheckedFromItsFirstByte) {
    const std::string body = PackageBody();
    WriteManifest(L"Silence", Md5Of(body));
    online = false;
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    mgr.WatchNetworkOnce();

    // The server answers something else: an MD5 failure, downloaded again.
    DeliverInPieces(*engine, "<html>busy</html>", 4);
    ASSERT_EQ(engine->Count(), 2u);
    // Cut off half way while the network is down: retried after the wait.
    engine->OnStarted(2, 0, 0, nullptr);
    std::string half = body.substr(0, body.size() / 2);
    engine->OnWriteData(2, half.data(), 1, static_cast<unsigned>(half.size()), 0, 0, nullptr);
    engine->OnErrored(2, -15, 7, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return engine->Count() == 3; }));
    EXPECT_EQ(endings.load(), 0);
    // The whole package at last.
    DeliverInPieces(*engine, body, 16384);
    EXPECT_EQ(endings.load(), 1);
    EXPECT_EQ(engine->Count(), 3u);
    EXPECT_EQ(mgr.Md5Retries(), 1);
    EXPECT_EQ(ReadAll(Package()), body);
    EXPECT_TRUE(ManifestExists());
}

// Bytes that did not reach the package file are not the package, even when what
// came over the network was right: the download is repeated.
TEST_F(Controller, APackageThatDidNotReachTheDiskWholeIsNotAccepted) {
    const std::string body = PackageBody();
    const fs::path elsewhere = UpgradeFolder().parent_path() / "elsewhere.bin";
    const struct {
        const char* what;
        std::function<void()> before, after;
    } cases[] = {
        // A link left at the package's place, to a file that holds the package:
        // never written through, never read through.
        {"a link at the package's place",
         [&] {
             std::ofstream(elsewhere, std::ios::binary) << body;
             fs::create_symlink(elsewhere, Package());
         },
         [&] {
             EXPECT_EQ(ReadAll(elsewhere), body);
             fs::remove(Package());
         }},
        // The file stops growing part way (a full disk as far as write() tells).
        {"a write failing part way",
         [&] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit small{64 * 1024, RLIM_INFINITY};
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] {
             const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
             std::signal(SIGXFSZ, SIG_DFL);
             EXPECT_LT(fs::file_size(Package()), body.size());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        endings = 0;
        fs::remove(Package());
        WriteManifest(L"Silence", Md5Of(body));
        CUpgradeMgr mgr(options);
        mgr.Init(UpgradeFolder().wstring());
        ASSERT_EQ(engine->Count(), 1u);
        c.before();
        DeliverInPieces(*engine, body, 16384);
        c.after();
        EXPECT_EQ(endings.load(), 0);
        EXPECT_EQ(mgr.Md5Retries(), 1);
        EXPECT_EQ(engine->Count(), 2u);
        engine->urls.clear();
        engine->ids.clear();
    }
}

TEST_F(Controller, AWindowedMd5FailureIsRetriedOnceShowingNinetyNinePointOnePercent) {
    WriteManifest(L"Upgrade");
    RecordingWindow window;
    options.makeWindow = [&](CUpgradeMgr&, const UpdateInfo&) -> IUpdateWindowSink* { return &window; };
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    EXPECT_EQ(engine->Count(), 0u);  // the user starts it
    ASSERT_TRUE(mgr.BeginDownload(mgr.Info().Url));
    engine->Deliver("0123456789");
    EXPECT_EQ(window.lastDownloaded.load(), 10u);
    EXPECT_EQ(window.lastSize.load(), 1000u);
    EXPECT_FALSE(ManifestExists());  // gone as soon as a windowed download completes
    ASSERT_EQ(engine->Count(), 2u);
    EXPECT_EQ(window.done.load(), 0);

    engine->Deliver("0123456789");
    EXPECT_EQ(window.lastDownloaded.load(), 991u);
    EXPECT_EQ(window.gaveUp.load(), 1);
    EXPECT_EQ(engine->Count(), 2u);
    EXPECT_FALSE(fs::exists(Package()));

    engine->OnErrored(2, -14, 404, nullptr);
    EXPECT_EQ(window.failed.load(), 1);
    EXPECT_EQ(endings.load(), 0);
}

TEST_F(Controller, AWindowedDownloadThatMatchesIsHandedToTheWindow) {
    const fs::path probe = UpgradeFolder() / "probe";
    std::ofstream(probe) << "setup program";
    WriteManifest(L"Force", Util::StringEncoding::fromUtf8(GetFileMd5(probe.wstring())));
    fs::remove(probe);
    RecordingWindow window;
    options.makeWindow = [&](CUpgradeMgr&, const UpdateInfo& info) -> IUpdateWindowSink* {
        EXPECT_EQ(std::wstring(info.UpdateType), L"Force");
        return &window;
    };
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    ASSERT_TRUE(mgr.BeginDownload(mgr.Info().Url));
    EXPECT_FALSE(mgr.BeginDownload(L"http://127.0.0.1:1/download/update/pkg.zip"));
    engine->Deliver("setup program");
    EXPECT_EQ(window.done.load(), 1);
    EXPECT_EQ(engine->Count(), 1u);
}

TEST_F(Controller, NoWindowOrNoManifestEndsTheRun) {
    CUpgradeMgr mgr(options);
    mgr.Init(UpgradeFolder().wstring());
    EXPECT_EQ(endings.load(), 1);
    WriteManifest(L"silence");  // not the silent type: a window, and there is none
    CUpgradeMgr second(options);
    second.Init(UpgradeFolder().wstring());
    EXPECT_EQ(endings.load(), 2);
    EXPECT_EQ(clientStarts.load(), 1);  // the client comes back when no window can be shown
    EXPECT_EQ(engine->Count(), 0u);
}

// Whatever makes the updater refuse after the hand-over, the manifest goes, the
// lock is given up, the client comes back and finds a note saying why; nothing is
// downloaded. The host asks the same question before it hands over.
TEST_F(Controller, ARefusedUpdateStartsTheClientAgainWithANote) {
    struct Case {
        const char* what;
        const wchar_t* type;
        const wchar_t* url;
        std::wstring md5;
        bool installed;
        bool display;
        UpdateReadiness::Verdict verdict;
    } cases[] = {
        {"silent, HTTP", L"Silence", L"http://127.0.0.1:1/p.zip", std::wstring(32, L'a'), true, true,
         UpdateReadiness::Verdict::NotHttps},
        {"forced, no MD5", L"Force", L"https://127.0.0.1:1/p.zip", L"", true, true, UpdateReadiness::Verdict::NoMd5},
        {"manual, MD5 cut short", L"ManualUpdate", L"https://127.0.0.1:1/p.zip", std::wstring(31, L'a'), true, true,
         UpdateReadiness::Verdict::NoMd5},
        {"silent, no install marker", L"Silence", L"https://127.0.0.1:1/p.zip", std::wstring(32, L'a'), false, true,
         UpdateReadiness::Verdict::NotInstalled},
        {"upgrade, no install marker", L"Upgrade", L"https://127.0.0.1:1/p.zip", std::wstring(32, L'a'), false, true,
         UpdateReadiness::Verdict::NotInstalled},
        {"forced, no display", L"Force", L"https://127.0.0.1:1/p.zip", std::wstring(32, L'a'), true, false,
         UpdateReadiness::Verdict::NoDisplay},
    };
    const char* saved = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clientStarts = 0;
        lockReleases = 0;
        const int endedBefore = endings.load();
        WriteManifest(c.type, c.md5, c.url);
        if (!c.installed)
            fs::remove(InstallRoot() / setup::kInstallMarkerName);
        if (!c.display) {
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        UpdateInfo info;
        ASSERT_TRUE(UpgradeManifest::Load(UpgradeFolder().wstring(), info));
        const UpdateReadiness::Verdict verdict =
            UpdateReadiness::Check(info, UpdateReadiness::Gather(InstallRoot().string()));
        int windows = 0;
        options.makeWindow = [&](CUpgradeMgr&, const UpdateInfo&) -> IUpdateWindowSink* {
            ++windows;
            return nullptr;
        };
        {
            CUpgradeMgr mgr(options);
            mgr.Init(UpgradeFolder().wstring());
        }
        if (!platform.empty())
            setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        std::ofstream(InstallRoot() / setup::kInstallMarkerName) << "";
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(endings.load(), endedBefore + 1);
        EXPECT_EQ(windows, 0);
        EXPECT_EQ(engine->Count(), 0u);
        EXPECT_FALSE(ManifestExists());
        EXPECT_EQ(clientStarts.load(), 1);
        EXPECT_EQ(lockReleases.load(), 1);
        EXPECT_EQ(startedWithLockHeld.load(), 0);
        EXPECT_EQ(UpdateReadiness::TakeNotice(UpgradeFolder().wstring()), UpdateReadiness::UserText(c.verdict));
        EXPECT_TRUE(UpdateReadiness::TakeNotice(UpgradeFolder().wstring()).empty());  // read once
    }
}

// The note is one plain file of the upgrade folder: a link left there is never
// followed, neither when it is written nor when it is read.
TEST_F(Controller, TheNoteNeverFollowsALink) {
    const fs::path target = UpgradeFolder().parent_path().parent_path() / "elsewhere.txt";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, UpgradeFolder() / "UpdateNotice.txt");
    EXPECT_TRUE(UpdateReadiness::TakeNotice(UpgradeFolder().wstring()).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(UpgradeFolder() / "UpdateNotice.txt")));
    fs::create_symlink(target, UpgradeFolder() / "UpdateNotice.txt");
    EXPECT_TRUE(UpdateReadiness::LeaveNotice(UpgradeFolder().wstring(), L"更新失败！"));
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");
    EXPECT_EQ(UpdateReadiness::TakeNotice(UpgradeFolder().wstring()), L"更新失败！");
}

// The installation a package unpacks into must be one of ours: a marker in
// the home or in a system folder does not make it one. ("/" and the system
// folders are refused by their place alone: their marker is not this test's
// to write.)
TEST_F(Controller, TheHomeAndTheSystemFoldersAreNoInstallationWhateverTheirMarker) {
    const fs::path home = std::getenv("HOME");
    std::ofstream(home / setup::kInstallMarkerName) << "version=1.0.0.1\n";
    const struct {
        const char* what;
        std::string root;
        bool installation;
    } cases[] = {
        {"the home", home.string(), false},
        {"the home, spelt with a trailing slash", home.string() + "/", false},
        {"/usr/bin", "/usr/bin", false},
        {"/", "/", false},
        {"/usr/local/share", "/usr/local/share", false},
        {"/opt", "/opt", false},
        {"a proper folder", InstallRoot().string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UpdateReadiness::Gather(c.root).installed, c.installation);
        EXPECT_EQ(setup::IsSystemFolder(fs::weakly_canonical(c.root)), c.root == "/" || c.root.rfind("/usr", 0) == 0 ||
                                                                        c.root == "/opt");
        WriteManifest(L"Silence");
        clientStarts = 0;
        const size_t before = engine->Count();
        options.installRoot = c.root;
        {
            CUpgradeMgr mgr(options);
            mgr.Init(UpgradeFolder().wstring());
        }
        // Refused: nothing downloaded, the manifest gone and the client back; a
        // proper folder's update goes on to its download.
        EXPECT_EQ(engine->Count() - before, c.installation ? 1u : 0u);
        EXPECT_EQ(ManifestExists(), c.installation);
        EXPECT_EQ(clientStarts.load(), c.installation ? 0 : 1);
        UpdateReadiness::TakeNotice(UpgradeFolder().wstring());
    }
    fs::remove(home / setup::kInstallMarkerName);
}

// What the updater noted of a package decides whether it is tried again: one
// it could not unpack is refused before anything is downloaded, one it applied
// is not applied again; a package with another MD5 is tried. The letter case
// of the MD5 does not matter, and the newest note of a package counts.
TEST_F(Controller, ThePackageMemoryDecidesWhetherAPackageIsTriedAgain) {
    const std::wstring a(32, L'a'), b(32, L'b'), upperC(32, L'C'), c(32, L'c');
    const std::string here = ClientProgramStamp(InstallRoot());
    ASSERT_TRUE(UpdateReadiness::Remember(UpgradeFolder().wstring(), a, UpdateReadiness::Outcome::Refused));
    ASSERT_TRUE(UpdateReadiness::Remember(UpgradeFolder().wstring(), upperC, UpdateReadiness::Outcome::Refused));
    ASSERT_TRUE(UpdateReadiness::Remember(UpgradeFolder().wstring(), c, UpdateReadiness::Outcome::Applied, here));
    EXPECT_FALSE(
        UpdateReadiness::Remember(UpgradeFolder().wstring(), L"not an md5", UpdateReadiness::Outcome::Applied, here));
    // An application is noted with the installation it went to, or not at all.
    EXPECT_FALSE(UpdateReadiness::Remember(UpgradeFolder().wstring(), b, UpdateReadiness::Outcome::Applied));
    const struct {
        const char* what;
        std::wstring md5;
        UpdateReadiness::Verdict verdict;
    } cases[] = {
        {"refused before", a, UpdateReadiness::Verdict::RefusedBefore},
        {"refused before, other letter case", std::wstring(32, L'A'), UpdateReadiness::Verdict::RefusedBefore},
        {"refused, then applied", c, UpdateReadiness::Verdict::AppliedBefore},
        {"another package", b, UpdateReadiness::Verdict::Ready},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        WriteManifest(L"Silence", k.md5);
        UpdateInfo info;
        ASSERT_TRUE(UpgradeManifest::Load(UpgradeFolder().wstring(), info));
        EXPECT_EQ(UpdateReadiness::Check(info, UpdateReadiness::Gather(InstallRoot().string(), info.MD5)), k.verdict);
        clientStarts = 0;
        const size_t before = engine->Count();
        {
            CUpgradeMgr mgr(options);
            mgr.Init(UpgradeFolder().wstring());
        }
        const bool ready = k.verdict == UpdateReadiness::Verdict::Ready;
        EXPECT_EQ(engine->Count() - before, ready ? 1u : 0u);
        EXPECT_EQ(clientStarts.load(), ready ? 0 : 1);
        // Only a refusal is worth a note; an update already applied needs none.
        EXPECT_EQ(UpdateReadiness::TakeNotice(UpgradeFolder().wstring()), UpdateReadiness::UserText(k.verdict));
    }
    // The memory keeps the newest lines only.
    for (size_t i = 0; i < UpdateReadiness::kMemoryLines; ++i) {
        wchar_t digits[33];
        std::swprintf(digits, 33, L"%032zx", i + 1000);
        ASSERT_TRUE(
            UpdateReadiness::Remember(UpgradeFolder().wstring(), digits, UpdateReadiness::Outcome::Applied, here));
    }
    EXPECT_FALSE(UpdateReadiness::Remembered(UpgradeFolder().wstring(), a, UpdateReadiness::Outcome::Refused));
}

// An application belongs to the installation it went to: the same
// installation is not offered the package again, however often it starts; a
// second installation, or this one installed anew (an older client put back in
// the same folder), is. A refusal (the package's own bytes) holds everywhere.
// A note written before the installation was kept names none: the package is
// tried once more.
TEST_F(Controller, AnAppliedPackageIsKnownByTheInstallationItWasAppliedTo) {
    const std::wstring md5(32, L'd');
    const fs::path second = InstallRoot().parent_path() / "second-installation";
    fs::create_directories(second / "bin");
    std::ofstream(second / setup::kInstallMarkerName) << "";
    std::ofstream(second / "bin" / "TVR") << "the second installation's client";
    const auto memory = [] { return UpgradeFolder() / "Packages.txt"; };
    const auto verdictIn = [&](const fs::path& root) {
        UpdateInfo info;
        SetUpdateField(info.UpdateType, L"Force");
        SetUpdateField(info.Url, L"https://127.0.0.1:1/download/update/pkg.zip");
        SetUpdateField(info.MD5, md5);
        return UpdateReadiness::Check(info, UpdateReadiness::Gather(root.string(), md5));
    };
    const auto reinstall = [](const fs::path& root, const std::string& client) {
        // The uninstaller removes the program; the installer writes an older one.
        fs::remove(root / "bin" / "TVR");
        std::ofstream(root / "bin" / "TVR") << client;
    };
    using V = UpdateReadiness::Verdict;
    const struct {
        const char* what;
        std::function<void()> arrange;
        V here, there;  // the verdict in this installation and in the second one
    } cases[] = {
        {"applied here", [&] { RememberApplied(md5, InstallRoot()); }, V::AppliedBefore, V::Ready},
        {"applied here, then this installation installed anew",
         [&] {
             RememberApplied(md5, InstallRoot());
             reinstall(InstallRoot(), "an older client, installed again");
         },
         V::Ready, V::Ready},
        {"applied in both",
         [&] {
             RememberApplied(md5, InstallRoot());
             RememberApplied(md5, second);
         },
         V::AppliedBefore, V::AppliedBefore},
        {"applied in both, then the second installed anew",
         [&] {
             RememberApplied(md5, InstallRoot());
             RememberApplied(md5, second);
             reinstall(second, "the second installation's older client");
         },
         V::AppliedBefore, V::Ready},
        {"noted before installations were kept",
         [&] { std::ofstream(memory()) << "applied " << std::string(32, 'd') << "\n"; }, V::Ready, V::Ready},
        {"refused", [&] {
             ASSERT_TRUE(UpdateReadiness::Remember(UpgradeFolder().wstring(), md5, UpdateReadiness::Outcome::Refused));
         },
         V::RefusedBefore, V::RefusedBefore},
        {"applied here, then refused",
         [&] {
             RememberApplied(md5, InstallRoot());
             ASSERT_TRUE(UpdateReadiness::Remember(UpgradeFolder().wstring(), md5, UpdateReadiness::Outcome::Refused));
         },
         V::RefusedBefore, V::RefusedBefore},
        {"refused (noted before installations were kept), then applied here",
         [&] {
             std::ofstream(memory()) << "refused " << std::string(32, 'd') << "\napplied " << std::string(32, 'd')
                                     << "\n";
             RememberApplied(md5, InstallRoot());
         },
         V::AppliedBefore, V::Ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(memory());
        c.arrange();
        EXPECT_EQ(verdictIn(InstallRoot()), c.here);
        EXPECT_EQ(verdictIn(InstallRoot()), c.here);  // a later start of the same installation
        EXPECT_EQ(verdictIn(second), c.there);
    }
    fs::remove_all(second);
}

TEST(UpdaterParsing, FileSizeUrlAndMd5) {
    const struct {
        const wchar_t* text;
        int64_t size;
    } sizes[] = {{L"0", 0}, {L"", 0}, {L"abc", 0}, {L"123abc", 123}, {L"-5", 0},
                 {L"5000000000", 5000000000LL}, {L"99999999999999999999999", 0}};
    for (const auto& c : sizes)
        EXPECT_EQ(CUpgradeMgr::ParseFileSize(c.text), c.size) << Util::StringEncoding::toUtf8(c.text);

    EXPECT_TRUE(UpdateReadiness::IsHttpsUrl(L"https://host/p.zip"));
    EXPECT_TRUE(UpdateReadiness::IsHttpsUrl(L"HTTPS://host/p.zip"));
    EXPECT_FALSE(UpdateReadiness::IsHttpsUrl(L"http://host/p.zip"));
    EXPECT_FALSE(UpdateReadiness::IsHttpsUrl(L"https://"));
    EXPECT_FALSE(UpdateReadiness::IsHttpsUrl(L" https://host/p.zip"));

    EXPECT_TRUE(UpdateReadiness::IsMd5Text(L"0123456789abcdefABCDEF0123456789"));
    EXPECT_FALSE(UpdateReadiness::IsMd5Text(L"0123456789abcdefABCDEF012345678"));
    EXPECT_FALSE(UpdateReadiness::IsMd5Text(L"0123456789abcdefABCDEF012345678g"));
}

TEST(UpdaterParsing, TheFolderIsBetweenTheFirstTwoBars) {
    const auto folder = [](std::vector<const char*> args) {
        args.insert(args.begin(), "TvrUpdate");
        return UpgradeDirArgument(static_cast<int>(args.size()), args.data());
    };
    EXPECT_EQ(folder({"|/home/u/state/Upgrade/|"}), std::optional<std::string>("/home/u/state/Upgrade/"));
    EXPECT_EQ(folder({"x|a b|", "c|d"}), std::optional<std::string>("a b"));
    EXPECT_EQ(folder({"|a", "b|"}), std::optional<std::string>("a b"));
    EXPECT_EQ(folder({"||"}), std::optional<std::string>(""));
    EXPECT_EQ(folder({"|only-one"}), std::nullopt);
    EXPECT_EQ(folder({}), std::nullopt);
}

}  // namespace
