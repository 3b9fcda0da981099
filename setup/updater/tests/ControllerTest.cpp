// The controller on a scripted engine, an injected network probe and clock: its
// retry rules, its endings and what it hands the window. Also the small parsers
// of the manifest and the command line.
#include "CommandLine.h"
#include "ScriptedEngine.h"
#include "UpdateWindowSink.h"
#include "UpgradeMgr.h"
#include "WaitUntil.h"
#include "host/FileMd5.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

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
    }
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
    fs::path Package() { return UpgradeFolder() / "pkg.zip"; }

    boost::shared_ptr<ScriptedEngine> engine;
    CUpgradeMgr::Options options;
    std::atomic<bool> online{true};
    std::mutex waitLock;
    std::vector<std::chrono::milliseconds> waits;
    std::atomic<int> exitCode{-99};
    std::atomic<int> endings{0};
};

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
    EXPECT_EQ(engine->Count(), 0u);
}

TEST(UpdaterParsing, FileSizeUrlAndMd5) {
    const struct {
        const wchar_t* text;
        int64_t size;
    } sizes[] = {{L"0", 0}, {L"", 0}, {L"abc", 0}, {L"123abc", 123}, {L"-5", 0},
                 {L"5000000000", 5000000000LL}, {L"99999999999999999999999", 0}};
    for (const auto& c : sizes)
        EXPECT_EQ(CUpgradeMgr::ParseFileSize(c.text), c.size) << Util::StringEncoding::toUtf8(c.text);

    EXPECT_TRUE(CUpgradeMgr::IsHttpsUrl(L"https://host/p.zip"));
    EXPECT_TRUE(CUpgradeMgr::IsHttpsUrl(L"HTTPS://host/p.zip"));
    EXPECT_FALSE(CUpgradeMgr::IsHttpsUrl(L"http://host/p.zip"));
    EXPECT_FALSE(CUpgradeMgr::IsHttpsUrl(L"https://"));
    EXPECT_FALSE(CUpgradeMgr::IsHttpsUrl(L" https://host/p.zip"));

    EXPECT_TRUE(CUpgradeMgr::IsMd5Text(L"0123456789abcdefABCDEF0123456789"));
    EXPECT_FALSE(CUpgradeMgr::IsMd5Text(L"0123456789abcdefABCDEF012345678"));
    EXPECT_FALSE(CUpgradeMgr::IsMd5Text(L"0123456789abcdefABCDEF012345678g"));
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
