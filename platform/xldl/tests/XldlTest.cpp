// The vendor download engine library through its XL_ entry points, against a
// real seeder and tracker on 127.0.0.1.
#include "xldl/XLDownload.h"

#include "SeededGame.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The entry points looked up by name in the loaded library, with its dlopen handle for dlclose.
struct Api {
    void* module = nullptr;
    PFN_XL_Init init = nullptr;
    PFN_XL_UnInit uninit = nullptr;
    PFN_XL_CreateBTTask create = nullptr;
    PFN_XL_StartTask start = nullptr;
    PFN_XL_StopTask stop = nullptr;
    PFN_XL_DeleteTask remove = nullptr;
    PFN_XL_DelBTTempFile delFiles = nullptr;
    PFN_XL_QueryBTBaseInfo query = nullptr;
};

// Zeroes the record, then widens each byte to one wide character, which keeps ASCII paths as they
// are; copying at most 259 characters leaves the last one of each field as its NUL.
XlBtTaskRecord Record(const std::string& seed, const std::string& folder) {
    XlBtTaskRecord r;
    std::memset(&r, 0, sizeof r);
    std::wstring s(seed.begin(), seed.end());
    std::wstring f(folder.begin(), folder.end());
    s.copy(r.seedPath, 259);
    f.copy(r.saveFolder, 259);
    return r;
}

class XldlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loopback only, no discovery, for the engine's session.
        const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
        fs::create_directories(config);
        std::ofstream(config / "settings.ini") << "BtListenAddress=127.0.0.1\nBtPeerDiscovery=0\n";
    }

    void SetUp() override {
        const std::string lib = std::string(std::getenv("TVR_BIN_DIR")) + "/libxldl.so";
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so every entry point is
        // reached only through dlsym.
        api.module = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(api.module, nullptr) << dlerror();
        api.init = reinterpret_cast<PFN_XL_Init>(dlsym(api.module, "XL_Init"));
        api.uninit = reinterpret_cast<PFN_XL_UnInit>(dlsym(api.module, "XL_UnInit"));
        api.create = reinterpret_cast<PFN_XL_CreateBTTask>(dlsym(api.module, "XL_CreateBTTask"));
        api.start = reinterpret_cast<PFN_XL_StartTask>(dlsym(api.module, "XL_StartTask"));
        api.stop = reinterpret_cast<PFN_XL_StopTask>(dlsym(api.module, "XL_StopTask"));
        api.remove = reinterpret_cast<PFN_XL_DeleteTask>(dlsym(api.module, "XL_DeleteTask"));
        api.delFiles = reinterpret_cast<PFN_XL_DelBTTempFile>(dlsym(api.module, "XL_DelBTTempFile"));
        api.query = reinterpret_cast<PFN_XL_QueryBTBaseInfo>(dlsym(api.module, "XL_QueryBTBaseInfo"));
        ASSERT_TRUE(api.init && api.uninit && api.create && api.start && api.stop && api.remove && api.delFiles &&
                    api.query);
        // Nothing but the entry points leaves the library.
        EXPECT_EQ(dlsym(api.module, "_ZN10XldlEngine8InstanceEv"), nullptr);

        std::string pattern = (fs::temp_directory_path() / "tvr-xldl-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of pattern in place and makes the folder, which becomes the
        // test's root.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::string why;
        // Every test gets a fresh seed for Game under its own root; why carries the reason when
        // that fails.
        ASSERT_TRUE(game.prepare(root, "Game", tvrtest::evenFileSet(2, 3 << 20), 128 << 10, &why)) << why;
    }
    void TearDown() override {
        // XL_Init counts, so XL_UnInit is called until it returns 0, and the engine is ended even
        // after a test that stopped at a failed assertion with calls still open.
        if (api.uninit)
            while (api.uninit()) {
            }
        if (api.module)
            dlclose(api.module);
        game.stopSeeding();
        game.tracker.stop();
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, ec);
    }

    // Polls until the task reports want, at most a minute.
    bool waitForStatus(XL_TASK_HANDLE task, int32_t want, int64_t* total = nullptr, int64_t* done = nullptr) {
        // Polls every 50 ms, and a failed query counts as not yet; total and done are written only
        // when the status matches.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int32_t status = -1;
            int64_t t = 0, d = 0, transferred = 0;
            if (api.query(task, &status, &t, &d, &transferred, nullptr) && status == want) {
                if (total)
                    *total = t;
                if (done)
                    *done = d;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Api api;
    std::string root;
    tvrtest::SeededGame game;
};

TEST_F(XldlTest, TaskDownloadsPausesAndFinishes) {
    ASSERT_TRUE(game.startSeeding());
    // A null record gives no task, and a valid record before XL_Init gives none either, because
    // there is no session yet.
    EXPECT_EQ(api.create(nullptr), nullptr);
    const XlBtTaskRecord before = Record(game.torrentFile, root + "/dl");
    EXPECT_EQ(api.create(&before), nullptr) << "no task before XL_Init";
    ASSERT_NE(api.init(), 0);

    const XlBtTaskRecord record = Record(game.torrentFile, root + "/dl");
    XL_TASK_HANDLE task = api.create(&record);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(waitForStatus(task, XL_BT_STATUS_PAUSED)) << "created stopped";
    EXPECT_EQ(api.create(&record), nullptr) << "one task per seed";
    ASSERT_NE(api.start(task), 0);
    int64_t total = 0, done = 0;
    // Finished means every byte is verified, so the task's size equals its verified bytes.
    ASSERT_TRUE(waitForStatus(task, XL_BT_STATUS_FINISHED, &total, &done));
    EXPECT_EQ(total, done);
    int32_t status = 0;
    int64_t transferred = 0, uploaded = -1;
    ASSERT_NE(api.query(task, &status, &total, &done, &transferred, &uploaded), 0);
    // Bytes received cover at least the whole size. The only peer is the seeder, so nothing is
    // sent, and uploaded, set to -1 beforehand, must come back 0.
    EXPECT_GE(transferred, total);
    EXPECT_EQ(uploaded, 0);
    std::string why;
    EXPECT_TRUE(game.matches(root + "/dl", &why)) << why;

    // After XL_DeleteTask the handle is dead for every call, while the downloaded files stay in
    // place.
    ASSERT_NE(api.remove(task), 0);
    EXPECT_EQ(api.query(task, &status, &total, &done, &transferred, nullptr), 0) << "dead handle";
    EXPECT_EQ(api.start(task), 0);
    EXPECT_EQ(api.remove(task), 0);
    EXPECT_TRUE(game.matches(root + "/dl")) << "files kept";
}

TEST_F(XldlTest, SeedThatDoesNotParseGivesNoTask) {
    ASSERT_NE(api.init(), 0);
    const std::string bad = root + "/bad.torrent";
    std::ofstream(bad) << "<html>not found</html>";
    const XlBtTaskRecord record = Record(bad, root + "/dl");
    EXPECT_EQ(api.create(&record), nullptr);
    // XL_DelBTTempFile also needs the seed to parse, so it gives 0.
    EXPECT_EQ(api.delFiles(&record), 0);
}

TEST_F(XldlTest, DelBTTempFileDeletesOnlyTheSeedsFiles) {
    ASSERT_NE(api.init(), 0);
    // The data sits in the folder already; a user's file lies beside it.
    const std::string folder = root + "/dl";
    fs::create_directories(folder);
    fs::copy(game.seedParent() + "/Game", folder + "/Game", fs::copy_options::recursive);
    std::ofstream(folder + "/mine.txt") << "keep";
    const XlBtTaskRecord record = Record(game.torrentFile, folder);
    // The user's file keeps the folder from being removed, though every file of the seed is gone.
    ASSERT_NE(api.delFiles(&record), 0);
    for (const auto& f : game.files)
        EXPECT_FALSE(fs::exists(fs::path(folder) / f.relative)) << f.relative;
    EXPECT_TRUE(fs::exists(folder + "/mine.txt"));

    // Once only the task's files were there, the folder goes too.
    fs::remove(folder + "/mine.txt");
    fs::copy(game.seedParent() + "/Game", folder + "/Game", fs::copy_options::recursive);
    ASSERT_NE(api.delFiles(&record), 0);
    // With no other file left, the removal of the folder succeeds.
    EXPECT_FALSE(fs::exists(folder));
    // A relative folder is refused.
    const XlBtTaskRecord relative = Record(game.torrentFile, "dl");
    EXPECT_EQ(api.delFiles(&relative), 0);
}

TEST_F(XldlTest, InitCountsAndUnInitEndsTheEngine) {
    EXPECT_EQ(api.uninit(), 0) << "not started";
    ASSERT_NE(api.init(), 0);
    ASSERT_NE(api.init(), 0);
    // Two XL_Init calls need two XL_UnInit calls; after the first, the session still takes new
    // tasks.
    EXPECT_NE(api.uninit(), 0);
    const XlBtTaskRecord record = Record(game.torrentFile, root + "/dl");
    XL_TASK_HANDLE task = api.create(&record);
    ASSERT_NE(task, nullptr) << "still started after one of two XL_UnInit";
    EXPECT_NE(api.uninit(), 0);
    int32_t status = 0;
    int64_t a = 0, b = 0, c = 0;
    // The last XL_UnInit forgot every task, so the old handle finds nothing, and no task is made
    // until XL_Init runs again.
    EXPECT_EQ(api.query(task, &status, &a, &b, &c, nullptr), 0) << "tasks end with the engine";
    EXPECT_EQ(api.create(&record), nullptr);
}

}  // namespace
