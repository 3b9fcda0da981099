// The disk check on a small file system of its own: a 1 MiB tmpfs mounted in a
// private mount namespace, made before any thread starts (skipped where the
// namespace cannot be made).
#include "StandIns.h"
#include "library/CDownloadMgr.h"
#include "library/CGameManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace libtest;

namespace {

std::string g_small;  // the tmpfs folder; empty when none could be made

std::string MakeSmallDisk()
{
    char pattern[] = "/tmp/tvr-smalldisk-XXXXXX";
    if (!::mkdtemp(pattern))
        return std::string();
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", pattern, "tmpfs", 0, "size=1m") != 0) {
        ::rmdir(pattern);
        return std::string();
    }
    return pattern;
}

}  // namespace

TEST(DiskFullTest, TheDownloadFolderMustHoldMoreThanTheGame)
{
    if (g_small.empty())
        GTEST_SKIP() << "no private mount namespace here";
    RecordingHost host;
    RecordingTiles tiles;
    RecordingDownloads engine;
    FakeSettings settings;
    settings.downloadPath = Util::StringEncoding::fromUtf8(g_small + "/Games");  // not made yet
    host.core.RegisterInterface(L"call_tvrDownloadMgr", &engine);
    host.core.RegisterInterface(L"call_tvrsettingwnd", &settings);
    CGameManager manager(host, tiles);
    manager.Init();
    struct Case {
        int64_t id, size;
        bool starts;
    } cases[] = {{1, 2 << 20, false}, {2, 1 << 20, false}, {3, 256 << 10, true}};
    for (const Case& c : cases) {
        PurchasedGameRecord r = Purchased(c.id, GAME_STATUS_QUEUED);
        r.info.zipSize = c.size;
        std::snprintf(r.torrent, sizeof r.torrent, "/seeds/%lld.torrent", static_cast<long long>(c.id));
        std::snprintf(r.savepath, sizeof r.savepath, "%s/Games/TvrDownload/ann/GID%lld/", g_small.c_str(),
                      static_cast<long long>(c.id));
        manager.AddPurchaseGame(GAME_LIST_PURCHASED, r);
        EXPECT_EQ(manager.DownloadMgr()->StartDownload(c.id), c.starts) << c.size;
    }
    const auto frame = host.frame();
    ASSERT_EQ(frame.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(frame[i].message, MainFrameMsg::WM_MAINFRAME_DISK_FULL);
        EXPECT_EQ(frame[i].wParam, static_cast<intptr_t>(i + 1));
    }
    EXPECT_EQ(engine.log.lines().size(), 1u);  // only the game that fits
    manager.ReleaseWorkers();
}

int main(int argc, char** argv)
{
    // Still one thread: the mount namespace is the whole process's.
    g_small = MakeSmallDisk();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!g_small.empty()) {
        ::umount(g_small.c_str());
        ::rmdir(g_small.c_str());
    }
    return result;
}
