// The resource manager against the real development platform server: resources
// fetched once into the cache and handed out on the idle step, corrupt pictures
// refused, failures announced, cancel and shut-down mid-transfer, expiry and
// cleaning on an injected clock, and the module's handle CResHelper.
#include "CResHelper.h"
#include "DevPlatformProcess.h"
#include "EventIds.h"
#include "IEventHandler.h"
#include "RcFileName.h"
#include "RcMgrImpl.h"
#include "appcore/AppCoreExports.h"
#include "comm/HashHelper.h"
#include "IDownloadTaskManager.h"
#include "util/FilePath.h"
#include "util/PictureLimits.h"
#include "util/StringEncoding.h"
#include "SpecialFiles.h"
#include "ThreadSleeps.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(server().start()) << server().lastError(); }
    void TearDown() override { server().stop(); }
    static devplatform::DevPlatformProcess& server()
    {
        static devplatform::DevPlatformProcess instance;
        return instance;
    }
};
[[maybe_unused]] auto* const kServer = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

devplatform::DevPlatformProcess& server()
{
    return ServerEnvironment::server();
}

std::wstring wurl(const std::string& path)
{
    return Util::StringEncoding::fromUtf8(server().httpBase() + path);
}

size_t requestsTo(const std::string& path)
{
    return server().requests(path).size();
}

// A caller's callback: what it was handed, in order. Used on the test thread only
// (callbacks run inside ProcessQueue).
struct Caller {
    void onResource(boost::shared_ptr<RcMgr::RcInfo> info, void* userData)
    {
        calls.emplace_back(info, userData);
        if (onCall)
            onCall(info);
    }
    boost::shared_ptr<RcMgr::RcNotifyDelegate> delegate()
    {
        auto d = boost::make_shared<RcMgr::RcNotifyDelegate>();
        *d += Util::MakeDelegate(this, &Caller::onResource);
        return d;
    }
    std::vector<std::pair<boost::shared_ptr<RcMgr::RcInfo>, void*>> calls;
    std::function<void(boost::shared_ptr<RcMgr::RcInfo>)> onCall;
};

// The idle step of the host: ProcessQueue until done() or 60 s.
bool pump(RcMgr::IRcMgr& manager, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        manager.ProcessQueue();
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::wstring cacheRoot()
{
    return Util::FilePathUtil::GetPictureCachePath();
}

std::string narrow(const std::wstring& text)
{
    return Util::StringEncoding::toUtf8(text);
}

class RcMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(narrow(cacheRoot()));
        server().clearRequests();
        manager.reset(RcMgr::CRcManagerFactory::createNewRcManagerInstance(nullptr));
        manager->SetCachePath(L"");
    }
    void TearDown() override { manager.reset(); }

    std::unique_ptr<RcMgr::IRcMgr> manager;
    Caller caller;
};

TEST_F(RcMgrTest, FetchedOnceAndHandedOutOnTheIdleStep)
{
    auto callback = caller.delegate();
    int context = 0;
    const std::wstring address = wurl("/files/pic/a.png");
    auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, callback, &context, 1, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->url, address);
    EXPECT_NE(record->getState(), RcMgr::RC_STATE_AVAILABLE);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(caller.calls.empty()) << "callbacks run only inside ProcessQueue";

    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    ASSERT_EQ(caller.calls.size(), 1u);
    EXPECT_EQ(caller.calls[0].first.get(), record.get());
    EXPECT_EQ(caller.calls[0].second, &context);
    ASSERT_TRUE(record->available());
    EXPECT_EQ(fs::path(record->localPath).parent_path(), fs::path(cacheRoot() + L"image"));
    EXPECT_TRUE(fs::exists(record->localPath));

    // Known and available: the same record, from the cache, announced once more
    // only when asked for.
    auto again = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, callback, &context, 1, true);
    EXPECT_EQ(again.get(), record.get());
    manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, callback, &context, 1, false);
    manager->ProcessQueue();
    manager->ProcessQueue();
    EXPECT_EQ(caller.calls.size(), 2u);
    EXPECT_EQ(requestsTo("/files/pic/a.png"), 1u);
    EXPECT_EQ(manager->GetResource(record->id, 0).get(), record.get());

    // Two callers of one new URL: both in one pass, in query order.
    Caller other;
    auto otherCallback = other.delegate();
    const std::wstring second = wurl("/files/pic/b.gif");
    int one = 1, two = 2;
    auto first = manager->QueryResource(second.c_str(), RcMgr::RC_TYPE_IMAGE, callback, &one, 1, true);
    auto both = manager->QueryResource(second.c_str(), RcMgr::RC_TYPE_IMAGE, otherCallback, &two, 1, true);
    EXPECT_EQ(first.get(), both.get());
    size_t before = caller.calls.size();
    other.onCall = [&](boost::shared_ptr<RcMgr::RcInfo>) { EXPECT_EQ(caller.calls.size(), before + 1); };
    ASSERT_TRUE(pump(*manager, [&] { return !other.calls.empty(); }));
    EXPECT_EQ(caller.calls.back().second, &one);
    EXPECT_EQ(other.calls.size(), 1u);
    EXPECT_TRUE(first->available());

    // A new instance (the next run) reuses the picture on disk without fetching it.
    manager.reset(RcMgr::CRcManagerFactory::createNewRcManagerInstance(nullptr));
    manager->SetCachePath(L"");
    Caller later;
    auto reused = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, later.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !later.calls.empty(); }));
    EXPECT_TRUE(reused->available());
    EXPECT_EQ(requestsTo("/files/pic/a.png"), 1u);
}

TEST_F(RcMgrTest, OtherFilesAreFetchedAnewAndSeedsGoToTheirFolder)
{
    const std::wstring address = wurl("/files/blob/5000/report.dat");
    auto record = manager->QueryResource(address.c_str(), std::wstring(), caller.delegate(), nullptr, 1, true,
                                         RcMgr::RC_TYPE_OTHER);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    ASSERT_TRUE(record->available());
    EXPECT_EQ(fs::file_size(record->localPath), 5000u);
    EXPECT_EQ(fs::path(record->localPath).parent_path(), fs::path(cacheRoot() + L"other"));

    manager.reset(RcMgr::CRcManagerFactory::createNewRcManagerInstance(nullptr));
    manager->SetCachePath(L"");
    Caller later;
    auto fresh = manager->QueryResource(address.c_str(), std::wstring(), later.delegate(), nullptr, 1, true,
                                        RcMgr::RC_TYPE_OTHER);
    ASSERT_TRUE(pump(*manager, [&] { return !later.calls.empty(); }));
    EXPECT_TRUE(fresh->available());
    EXPECT_EQ(requestsTo("/files/blob/5000/report.dat"), 2u) << "a file that is no picture is fetched anew";

    // A seed file into the caller's folder, named from the URL's hashes.
    const std::wstring folder = fs::path(narrow(cacheRoot()) + "../seeds").lexically_normal().wstring();
    const std::wstring seedUrl = wurl("/files/blob/700/get?id=123&x=1");
    Caller seedCaller;
    auto seed = manager->QueryResource(seedUrl.c_str(), folder, seedCaller.delegate(), nullptr, 1, true,
                                       RcMgr::RC_TYPE_SEED);
    ASSERT_TRUE(pump(*manager, [&] { return !seedCaller.calls.empty(); }));
    ASSERT_TRUE(seed->available());
    EXPECT_EQ(fs::path(seed->localPath).parent_path(), fs::path(folder));
    EXPECT_EQ(fs::path(seed->localPath).extension(), ".torrent");

    // A seed address that names no seed is announced as failed, and fetches nothing.
    Caller badSeed;
    auto none = manager->QueryResource(wurl("/files/blob/700/get?id=123").c_str(), folder, badSeed.delegate(),
                                       nullptr, 1, true, RcMgr::RC_TYPE_SEED);
    ASSERT_TRUE(pump(*manager, [&] { return !badSeed.calls.empty(); }));
    EXPECT_EQ(none->getState(), RcMgr::RC_STATE_NONE);
}

// The host runs ProcessQueue only when its event loop is about to wait after an
// event: a load that ends on another thread wakes that loop itself, or its
// callback waits for whatever unrelated event comes next (a timer seconds away).
TEST_F(RcMgrTest, AFinishedLoadWakesTheWaitingEventLoop)
{
    int argc = 1;
    char name[] = "rccore_manager_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QEventLoop loop;
    Caller* expecting = nullptr;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        manager->ProcessQueue();
        if (expecting && !expecting->calls.empty())
            loop.quit();
    });
    // Only a failure ends the loop this way: nothing else would wake it.
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        stuck = true;
        loop.quit();
    });

    const std::wstring folder = fs::path(narrow(cacheRoot()) + "../seeds").lexically_normal().wstring();
    struct Case {
        std::string path;
        int type;
    };
    // The second load after the first was announced: each finish wakes the loop anew.
    for (const Case& item : {Case{"/files/blob/700/get?id=103&x=1", RcMgr::RC_TYPE_SEED},
                             Case{"/files/pic/a.png", RcMgr::RC_TYPE_IMAGE}}) {
        SCOPED_TRACE(item.path);
        Caller waiting;
        expecting = &waiting;
        auto record = manager->QueryResource(wurl(item.path).c_str(), item.type == RcMgr::RC_TYPE_SEED ? folder : L"",
                                             waiting.delegate(), nullptr, 1, true, item.type);
        stuck = false;
        guard.start(60000);
        loop.exec();
        guard.stop();
        EXPECT_FALSE(stuck) << "the finished load never woke the loop";
        ASSERT_EQ(waiting.calls.size(), 1u);
        EXPECT_TRUE(record->available());
    }
    expecting = nullptr;
}

TEST_F(RcMgrTest, CorruptPicturesAreRefusedAndFailuresAnnounced)
{
    const std::wstring corrupt = wurl("/files/corrupt/bad.png");
    auto record = manager->QueryResource(corrupt.c_str(), RcMgr::RC_TYPE_IMAGE, caller.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    EXPECT_EQ(record->getState(), RcMgr::RC_STATE_NONE);
    EXPECT_TRUE(record->localPath.empty());
    const RcMgr::RcFileName file = RcMgr::makeRcFileName(record->id, corrupt, cacheRoot() + L"image/", 1);
    EXPECT_FALSE(fs::exists(file.fullPath)) << "the refused file is deleted";
    EXPECT_EQ(requestsTo("/files/corrupt/bad.png"), 1u) << "a downloaded file that fails is not fetched again";

    // A broken picture left on disk is deleted and fetched again.
    const std::wstring good = wurl("/files/pic/fixed.jpg");
    const uint32_t id = HashHelper::UnsignedHashCode(good.c_str());
    const RcMgr::RcFileName target = RcMgr::makeRcFileName(id, good, cacheRoot() + L"image/", 1);
    fs::create_directories(fs::path(target.fullPath).parent_path());
    std::ofstream(narrow(target.fullPath)) << "garbage";
    Caller repaired;
    auto fixed = manager->QueryResource(good.c_str(), RcMgr::RC_TYPE_IMAGE, repaired.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !repaired.calls.empty(); }));
    EXPECT_TRUE(fixed->available());
    EXPECT_EQ(requestsTo("/files/pic/fixed.jpg"), 1u);

    // Missing on the server: announced as failed; the next query tries again.
    const std::wstring missing = wurl("/files/none/such.png");
    Caller lost;
    auto gone = manager->QueryResource(missing.c_str(), RcMgr::RC_TYPE_IMAGE, lost.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return lost.calls.size() == 1; }));
    EXPECT_EQ(gone->getState(), RcMgr::RC_STATE_NONE);
    manager->QueryResource(missing.c_str(), RcMgr::RC_TYPE_IMAGE, lost.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return lost.calls.size() == 2; }));
    EXPECT_EQ(requestsTo("/files/none/such.png"), 2u);

    // Priority -2: only a local file will do.
    Caller local;
    auto noFetch = manager->QueryResource(wurl("/files/pic/never.png").c_str(), RcMgr::RC_TYPE_IMAGE,
                                          local.delegate(), nullptr, RcMgr::RC_PRIORITY_NO_DOWNLOAD, true);
    ASSERT_TRUE(pump(*manager, [&] { return !local.calls.empty(); }));
    EXPECT_EQ(noFetch->getState(), RcMgr::RC_STATE_NONE);
    EXPECT_EQ(requestsTo("/files/pic/never.png"), 0u);
}

// The manager's own log file, read whole ("" while it has none).
std::string rcLogText()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(narrow(Util::FilePathUtil::GetAppDataLogPath()), ec))
        if (entry.path().filename().string().ends_with("(TvrRcCore).log")) {
            std::ifstream in(entry.path());
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return std::string();
}

// A failed address is logged at warning level with its session id masked.
TEST_F(RcMgrTest, FailedAddressesAreLoggedWithoutTheSessionId)
{
    const std::wstring missing = wurl("/files/none/masked.png?v=1&sid=secret-session-77");
    Caller lost;
    manager->QueryResource(missing.c_str(), RcMgr::RC_TYPE_IMAGE, lost.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return lost.calls.size() == 1; }));
    const std::string log = rcLogText();
    EXPECT_NE(log.find("masked.png?v=1&sid=***"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-session-77"), std::string::npos) << log;
}

// A picture address that serves more than the bound: the download is stopped
// at the bound while it runs (announced or not), nothing stays in the cache,
// one log line tells it, and later queries fetch nothing again.
TEST_F(RcMgrTest, OversizedPicturesAreRefusedWhileTheyDownload)
{
    // What the download core reported for each failed task (driver thread).
    struct Failures {
        void onError(unsigned int, boost::shared_ptr<fd::DownloadTaskInfo>& task)
        {
            if (!task)
                return;
            std::lock_guard<std::mutex> hold(lock);
            written[task->mUrl] = task->mDownloadedSize;
        }
        std::mutex lock;
        std::map<std::string, uint64_t> written;
    } failures;
    const boost::shared_ptr<fd::IDownloadTaskManager> downloads = fd::DownloadManagerFactory::getDownloadManager();
    ASSERT_TRUE(downloads);
    downloads->OnTaskErrorNotify += Util::MakeDelegate(&failures, &Failures::onError);

    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"300 MiB announced", "/files/blob/314572800/announced.png"},
        {"endless, no length", "/files/endless/endless.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring address = wurl(c.path);
        Caller tile;
        auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, tile.delegate(), nullptr, 1, true);
        ASSERT_TRUE(pump(*manager, [&] { return !tile.calls.empty(); }));
        EXPECT_EQ(record->getState(), RcMgr::RC_STATE_NONE) << "the tile keeps its default picture";
        {
            std::lock_guard<std::mutex> hold(failures.lock);
            ASSERT_EQ(failures.written.count(server().httpBase() + c.path), 1u);
            EXPECT_LE(failures.written[server().httpBase() + c.path], Util::PictureLimits::kMaxFileBytes);
        }
        std::error_code ec;
        size_t files = 0;
        for (auto it = fs::recursive_directory_iterator(narrow(cacheRoot()), ec); !ec && it != fs::end(it); ++it)
            files += it->is_regular_file();
        EXPECT_EQ(files, 0u) << "nothing of it stays in the cache";
        const std::string line = "bytes refused [" + server().httpBase() + c.path + "]";
        auto linesLogged = [&line] {
            const std::string log = rcLogText();
            size_t lines = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++lines;
            return lines;
        };
        EXPECT_EQ(linesLogged(), 1u) << rcLogText();

        // Asked again (another tile): answered at once from what is known, no new download.
        Caller again;
        manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, again.delegate(), nullptr, 1, true);
        ASSERT_TRUE(pump(*manager, [&] { return !again.calls.empty(); }));
        EXPECT_EQ(record->getState(), RcMgr::RC_STATE_NONE);
        EXPECT_EQ(requestsTo(c.path), 1u);
        EXPECT_EQ(linesLogged(), 1u) << "logged once";
    }
    downloads->OnTaskErrorNotify -= Util::MakeDelegate(&failures, &Failures::onError);
}

// A picture whose header declares more pixels than the bound is refused when
// it is checked after its download, and remembered like a download refused by
// its size: every later tile that shows it is answered without fetching it.
TEST_F(RcMgrTest, PicturesRefusedByTheirDeclaredSizeAreFetchedOnce)
{
    const std::string path = "/files/vast/20000x20000.png";
    const std::wstring address = wurl(path);
    boost::shared_ptr<RcMgr::RcInfo> record;
    for (int tile = 0; tile < 10; ++tile) {
        SCOPED_TRACE("tile " + std::to_string(tile));
        Caller shown;
        auto answer = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, shown.delegate(), nullptr, 1, true);
        ASSERT_TRUE(pump(*manager, [&] { return !shown.calls.empty(); }));
        EXPECT_EQ(answer->getState(), RcMgr::RC_STATE_NONE) << "the tile keeps its default picture";
        if (record) {
            EXPECT_EQ(answer.get(), record.get());
        }
        record = answer;
    }
    EXPECT_EQ(requestsTo(path), 1u);
    const RcMgr::RcFileName file = RcMgr::makeRcFileName(record->id, address, cacheRoot() + L"image/", 1);
    EXPECT_FALSE(fs::exists(file.fullPath)) << "the refused picture is deleted";
}

// What else took a cached picture's name (left by anyone, or a crash) is
// removed, never opened or followed: the picture is fetched into a file of the
// cache's own, a link's target is neither created nor written, and no FIFO
// stops the download engine for the pictures after it.
TEST_F(RcMgrTest, WhateverTookAPicturesNameIsReplacedNeverFollowed)
{
    const fs::path outside = fs::path(narrow(cacheRoot())).parent_path().parent_path() / "outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    int n = 0;
    for (const auto& c : tvrtest::TakenCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = "/files/pic/taken" + std::to_string(++n) + ".png";
        const std::wstring address = wurl(path);
        const fs::path name = narrow(
            RcMgr::makeRcFileName(HashHelper::UnsignedHashCode(address.c_str()), address, cacheRoot() + L"image/", 1)
                .fullPath);
        const fs::path target = outside / ("target" + std::to_string(n) + ".png");
        const int socket = tvrtest::TakeName(name, c.by, target);

        Caller shown;
        auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, shown.delegate(), nullptr, 1, true);
        const bool answered = pump(*manager, [&] { return !shown.calls.empty(); });
        if (!answered && c.by == tvrtest::TakenBy::Fifo) {
            // The engine waits in the FIFO's open: a reader, kept open for the
            // rest of the program, lets it go on, so that the failure is
            // reported rather than the program hanging.
            [[maybe_unused]] static const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        ASSERT_TRUE(answered) << "the picture never arrived";
        EXPECT_TRUE(record->available());
        EXPECT_EQ(record->localPath, name.wstring());
        EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular) << "the picture is a file of the cache";
        EXPECT_EQ(requestsTo(path), 1u);
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written through the link";
        if (socket >= 0)
            ::close(socket);
    }

    // A picture left on disk as a link to a picture outside is not handed out.
    const std::wstring address = wurl("/files/pic/linked.png");
    const fs::path name = narrow(
        RcMgr::makeRcFileName(HashHelper::UnsignedHashCode(address.c_str()), address, cacheRoot() + L"image/", 1)
            .fullPath);
    const fs::path picture = outside / "picture.png";
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "png"));
    }
    const auto before = fs::file_size(picture);
    fs::create_symlink(picture, name);
    Caller shown;
    auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, shown.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !shown.calls.empty(); }));
    EXPECT_TRUE(record->available());
    EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular);
    EXPECT_EQ(requestsTo("/files/pic/linked.png"), 1u) << "the link was taken for the cached picture";
    EXPECT_EQ(fs::file_size(picture), before);
    fs::remove_all(outside);
}

TEST_F(RcMgrTest, PreloadsLoadButAreNotAnnounced)
{
    auto callback = caller.delegate();
    auto record = manager->QueryResource(wurl("/files/pic/pre.png").c_str(), RcMgr::RC_TYPE_IMAGE, callback, nullptr,
                                         RcMgr::RC_PRIORITY_PRELOAD, true);
    ASSERT_TRUE(pump(*manager, [&] { return record->available(); }));
    manager->ProcessQueue();
    EXPECT_TRUE(caller.calls.empty());
    EXPECT_TRUE(manager->CancelQuery(callback)) << "the query still waits";

    // A preload whose download fails is announced all the same.
    auto missing = manager->QueryResource(wurl("/files/none/pre.png").c_str(), RcMgr::RC_TYPE_IMAGE, callback,
                                          nullptr, RcMgr::RC_PRIORITY_PRELOAD, true);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    EXPECT_EQ(caller.calls[0].first.get(), missing.get());
    EXPECT_EQ(missing->getState(), RcMgr::RC_STATE_NONE);
}

TEST_F(RcMgrTest, EmptyQueriesAndFixedAnswers)
{
    auto callback = caller.delegate();
    EXPECT_FALSE(manager->QueryResource(L"", RcMgr::RC_TYPE_IMAGE, callback, nullptr, 1, true));
    EXPECT_FALSE(manager->QueryResource(nullptr, RcMgr::RC_TYPE_IMAGE, callback, nullptr, 1, true));
    EXPECT_FALSE(manager->QueryResource(nullptr, std::wstring(), intptr_t(0), 1, true, RcMgr::RC_TYPE_IMAGE));
    EXPECT_FALSE(manager->EmptyResourceQuery(1, 2, 3, 4, 5, 6));
    EXPECT_FALSE(manager->GetResource(12345, 0));
    EXPECT_FALSE(manager->RemoveResource(12345));
    EXPECT_FALSE(manager->CancelQuery(callback));
    manager->NormalizeFolderPath(L"/tmp");
    manager->ProcessQueue();
    EXPECT_TRUE(caller.calls.empty());
}

TEST_F(RcMgrTest, CancelledQueriesStayQuiet)
{
    // 20 KB in 2 s: long enough to cancel while it downloads.
    const std::wstring address = wurl("/files/drip/20000/slow.dat?chunk=1000&interval=100");
    Caller cancelled, kept;
    auto cancelledCallback = cancelled.delegate();
    auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_OTHER, cancelledCallback, nullptr, 1, true);
    manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_OTHER, kept.delegate(), nullptr, 1, true);
    EXPECT_TRUE(manager->CancelQuery(cancelledCallback));
    EXPECT_FALSE(manager->CancelQuery(cancelledCallback));
    ASSERT_TRUE(pump(*manager, [&] { return !kept.calls.empty(); }));
    EXPECT_TRUE(record->available());
    manager->ProcessQueue();
    EXPECT_TRUE(cancelled.calls.empty());
}

// A cancelled query is never called back, wherever it waits: a caller frees
// what its callback reaches right after CancelQuery (a tile at logout), so a
// late call is a use after free (the sanitizer stops the test).
TEST_F(RcMgrTest, CancelledQueriesAreNeverCalledBackWhereverTheyWait)
{
    const std::wstring address = wurl("/files/pic/cancel.png");
    auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, caller.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    ASSERT_TRUE(record->available());

    // Ready: the picture is there when asked for, so the call waits for the
    // next queue step; the caller goes before it.
    {
        auto gone = std::make_unique<Caller>();
        auto callback = gone->delegate();
        manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, callback, nullptr, 1, true);
        EXPECT_TRUE(manager->CancelQuery(callback)) << "a ready call counts as a waiting query";
        gone.reset();
        manager->ProcessQueue();
        EXPECT_FALSE(manager->CancelQuery(callback));
    }

    // Being called: the first caller of a step frees a later one of the same
    // step, in the ready list and among the callers of a finished load.
    struct Step {
        const char* name;
        std::wstring address;  // available already: ready list; else the callers wait for its load
    } steps[] = {{"ready", address},
                 {"finished", wurl("/files/drip/2000/cancel-late.dat?chunk=1000&interval=100")}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Caller first;
        auto later = std::make_unique<Caller>();
        auto laterCallback = later->delegate();
        first.onCall = [&](boost::shared_ptr<RcMgr::RcInfo>) {
            if (!later)
                return;
            EXPECT_TRUE(manager->CancelQuery(laterCallback));
            later.reset();
        };
        Caller last;
        manager->QueryResource(step.address.c_str(), RcMgr::RC_TYPE_IMAGE, first.delegate(), nullptr, 1, true);
        manager->QueryResource(step.address.c_str(), RcMgr::RC_TYPE_IMAGE, laterCallback, nullptr, 1, true);
        manager->QueryResource(step.address.c_str(), RcMgr::RC_TYPE_IMAGE, last.delegate(), nullptr, 1, true);
        ASSERT_TRUE(pump(*manager, [&] { return !first.calls.empty(); }));
        EXPECT_EQ(last.calls.size(), 1u) << "the callers after the cancelled one are still called";
        EXPECT_FALSE(later);
    }
}

TEST_F(RcMgrTest, ShutdownMidTransfer)
{
    const std::wstring address = wurl("/files/drip/100000/shut.dat?chunk=1000&interval=100");
    auto callback = caller.delegate();
    auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_OTHER, callback, nullptr, 1, true);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (record->getState() != RcMgr::RC_STATE_DOWNLOADING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(record->getState(), RcMgr::RC_STATE_DOWNLOADING);
    auto* impl = dynamic_cast<RcMgr::CRcMgrImpl*>(manager.get());
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->OnEvent(E_EVENT_HCODE_IM, 0, 0, 0, 0), 0);
    EXPECT_EQ(impl->OnEvent(E_EVENT_HCODE_EXITAPP, 0, 0, 0, 0), 0);  // shuts down
    EXPECT_FALSE(manager->CancelQuery(callback)) << "the waiting queries were dropped";
    manager->ProcessQueue();
    EXPECT_TRUE(caller.calls.empty());
    // Still answering, but nothing loads any more.
    auto late = manager->QueryResource(wurl("/files/pic/late.png").c_str(), RcMgr::RC_TYPE_IMAGE, caller.delegate(),
                                       nullptr, 1, true);
    ASSERT_TRUE(late);
    std::this_thread::sleep_for(300ms);
    manager->ProcessQueue();
    EXPECT_TRUE(caller.calls.empty());
    // Destroyed with the download still running.
    manager.reset();
    EXPECT_NE(record->getState(), RcMgr::RC_STATE_AVAILABLE);
}

TEST(RcMgrCore, RegisteredHandlerAndHelper)
{
    IAPP_interface::IAppCore* core = Instance_CreateIAppCore();
    ASSERT_NE(core, nullptr);
    CResHelper helper;
    EXPECT_EQ(helper.GetResManager(), nullptr);
    helper.InitResManager(nullptr);
    helper.InitResManager(core);
    EXPECT_EQ(helper.GetResManager(), nullptr) << "not registered yet";

    std::unique_ptr<RcMgr::IRcMgr> manager(RcMgr::CRcManagerFactory::createNewRcManagerInstance(core));
    void* handle = core->RegisterInterface(L"call_tvrrccore", manager.get());
    ASSERT_NE(handle, nullptr);
    helper.InitResManager(core);
    EXPECT_EQ(helper.GetResManager(), manager.get());
    CResHelper copy = helper;
    EXPECT_EQ(copy.GetResManager(), manager.get());
    core->UnregisterInterface(handle);
    helper.InitResManager(core);
    EXPECT_EQ(helper.GetResManager(), manager.get()) << "a failed look-up keeps the pointer";
    helper.UnInitResManager();
    EXPECT_EQ(helper.GetResManager(), nullptr);

    // Message 100 reaches the manager at level 5 and drops the waiting queries.
    manager->SetCachePath(L"");
    Caller caller, probe;
    auto callback = caller.delegate();
    auto probeCallback = probe.delegate();
    const std::wstring slow =
        Util::StringEncoding::fromUtf8(server().httpBase() + "/files/drip/50000/e.dat?interval=200");
    manager->QueryResource(slow.c_str(), RcMgr::RC_TYPE_OTHER, callback, nullptr, 1, true);
    manager->QueryResource(slow.c_str(), RcMgr::RC_TYPE_OTHER, probeCallback, nullptr, 1, true);
    EXPECT_TRUE(manager->CancelQuery(probeCallback)) << "the queries wait";
    core->SendEvent(E_EVENT_HCODE_IM, 0, 0, 0, 0, 5);
    core->SendEvent(IAPP_interface::E_EVENT_HCODE_INTERFACE_REGISTERED, 0, reinterpret_cast<intptr_t>(L"x"), 0, 0,
                    5);
    EXPECT_TRUE(manager->CancelQuery(callback)) << "other events change nothing";
    manager->QueryResource(slow.c_str(), RcMgr::RC_TYPE_OTHER, callback, nullptr, 1, true);
    core->SendEvent(E_EVENT_HCODE_EXITAPP, 0, 0, 0, 0, 5);
    EXPECT_FALSE(manager->CancelQuery(callback)) << "message 100 dropped the waiting queries";
    manager->ProcessQueue();
    manager.reset();  // unregisters its handler
    core->SendEvent(E_EVENT_HCODE_EXITAPP, 0, 0, 0, 0, 5);
    EXPECT_TRUE(caller.calls.empty());
}

// ---- expiry and cleaning on an injected clock -------------------------------------

struct FakeClock {
    std::atomic<int64_t> now{1'700'000'000};
    RcMgr::RcClock clock()
    {
        RcMgr::RcClock c;
        c.seconds = [this] { return now.load(); };
        c.tickMs = [] { return 0u; };  // the load thread's own idle calls never come
        return c;
    }
};

class RcExpiryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(narrow(cacheRoot()));
        server().clearRequests();
        impl = new RcMgr::CRcMgrImpl(nullptr, clock.clock());
        manager.reset(impl);
        manager->SetCachePath(L"");
    }
    FakeClock clock;
    RcMgr::CRcMgrImpl* impl = nullptr;
    std::unique_ptr<RcMgr::IRcMgr> manager;
};

TEST_F(RcExpiryTest, RecordsNobodyAskedForAreForgotten)
{
    Caller caller;
    const std::wstring address = wurl("/files/pic/expire.png");
    auto record = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, caller.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    ASSERT_TRUE(record->available());
    const uint32_t id = record->id;
    caller.calls.clear();

    clock.now += 60;
    impl->controller().onIdle();
    EXPECT_TRUE(manager->GetResource(id, 0)) << "60 seconds is not past the limit";
    clock.now += 1;
    impl->controller().onIdle();
    EXPECT_TRUE(manager->GetResource(id, 0)) << "a caller still holds it";
    const std::wstring path = record->localPath;
    record.reset();
    // The load thread lets go of its job just after announcing it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (manager->GetResource(id, 0) && std::chrono::steady_clock::now() < deadline) {
        impl->controller().onIdle();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(manager->GetResource(id, 0));
    EXPECT_TRUE(fs::exists(path)) << "forgetting a record leaves its file";

    // Asked for again: a new record, whose picture on disk is reused.
    Caller again;
    auto fresh = manager->QueryResource(address.c_str(), RcMgr::RC_TYPE_IMAGE, again.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !again.calls.empty(); }));
    EXPECT_TRUE(fresh->available());
    EXPECT_EQ(requestsTo("/files/pic/expire.png"), 1u);
    EXPECT_TRUE(manager->RemoveResource(fresh->id));
    EXPECT_FALSE(manager->RemoveResource(fresh->id));
}

void setTimes(const std::string& path, time_t when)
{
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(RcExpiryTest, OldFilesAreCleanedOnceFiveMinutesAfterTheStart)
{
    const std::string root = narrow(cacheRoot());
    const int64_t start = clock.now.load();
    const int64_t day = 24 * 3600;
    struct File {
        std::string path;
        int64_t age;
        bool deleted;
    };
    const File files[] = {
        {root + "other/old", 8 * day, true},
        {root + "other/recent", 6 * day, false},
        {root + "rootfile", 8 * day, true},
        {root + "image/old.png", 8 * day, false},
        {root + "html/old.html", 8 * day, false},
        {root + "Temp/old.torrent", 8 * day, false},
        {root + "other/sub/old", 8 * day, false},
    };
    for (const File& f : files) {
        fs::create_directories(fs::path(f.path).parent_path());
        std::ofstream(f.path) << "x";
        setTimes(f.path, start - f.age);
    }
    clock.now = start + 299;
    impl->controller().onIdle();
    for (const File& f : files)
        EXPECT_TRUE(fs::exists(f.path)) << f.path;
    clock.now = start + 300;
    impl->controller().onIdle();
    for (const File& f : files)
        EXPECT_EQ(fs::exists(f.path), !f.deleted) << f.path;

    // Once only; the other folders on request.
    std::ofstream(root + "other/later") << "x";
    setTimes(root + "other/later", start - 9 * day);
    clock.now = start + 1000;
    impl->controller().onIdle();
    EXPECT_TRUE(fs::exists(root + "other/later"));
    manager->ClearDiskCache(RcMgr::RC_TYPE_IMAGE);
    EXPECT_FALSE(fs::exists(root + "image/old.png"));
    EXPECT_TRUE(fs::exists(root + "html/old.html"));
}

// The load thread on its own, on the real tick: a new record asks for the idle
// call that can forget it (61 s on). By then the wall clock is past the clean
// time too, so that one call forgets the record and cleans; with nothing left
// that can expire, the thread then sleeps without a time limit. (Takes a minute:
// the age of a record is the thing waited for.)
TEST(RcIdleCalls, NewRecordAsksForItsExpiryThenTheThreadSleepsWithoutLimit)
{
    std::atomic<int64_t> ahead{0};
    RcMgr::RcClock clock = RcMgr::RcClock::system();
    const auto seconds = clock.seconds;
    clock.seconds = [seconds, &ahead] { return seconds() + ahead.load(); };
    fs::remove_all(narrow(cacheRoot()));
    const std::string cleaned = narrow(cacheRoot()) + "other/old";
    fs::create_directories(fs::path(cleaned).parent_path());
    std::ofstream(cleaned) << "x";
    setTimes(cleaned, clock.seconds() - 8 * 24 * 3600);

    const std::set<long> before = tvrtest::ThreadIds();
    auto* impl = new RcMgr::CRcMgrImpl(nullptr, clock);
    std::unique_ptr<RcMgr::IRcMgr> manager(impl);
    manager->SetCachePath(L"");
    long tid = -1;
    ASSERT_TRUE(tvrtest::WaitUntil(
        [&] {
            tid = tvrtest::ThreadNamed("RcLoadThread");
            return tid > 0 && !before.count(tid);
        },
        20s, 10ms));

    Caller caller;
    auto record = manager->QueryResource(wurl("/files/pic/idle.png").c_str(), RcMgr::RC_TYPE_IMAGE, caller.delegate(),
                                         nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    const uint32_t id = record->id;
    record.reset();
    caller.calls.clear();
    ahead = 300;  // the clean is due at the next idle call
    EXPECT_TRUE(fs::exists(cleaned));
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return !manager->GetResource(id, 0); }, 180s, 20ms)) << "never forgotten";
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return !fs::exists(cleaned); }, 20s, 10ms)) << "never cleaned";
    EXPECT_TRUE(tvrtest::WaitUntil([&] { return tvrtest::SleepsWithoutTimeLimit(tid); }, 20s, 10ms))
        << "the load thread keeps waking with nothing left to expire";
}

TEST(RcNoCacheRoot, NothingIsStoredOrDeletedWithoutARoot)
{
    FakeClock clock;
    auto* impl = new RcMgr::CRcMgrImpl(nullptr, clock.clock());
    std::unique_ptr<RcMgr::IRcMgr> manager(impl);
    Caller caller;
    auto record = manager->QueryResource(wurl("/files/pic/noroot.png").c_str(), RcMgr::RC_TYPE_IMAGE,
                                         caller.delegate(), nullptr, 1, true);
    ASSERT_TRUE(pump(*manager, [&] { return !caller.calls.empty(); }));
    EXPECT_EQ(record->getState(), RcMgr::RC_STATE_NONE);
    EXPECT_EQ(requestsTo("/files/pic/noroot.png"), 0u);
    clock.now += 1000;
    impl->controller().onIdle();  // no root: no "Cache" folder to clean
}

}  // namespace
