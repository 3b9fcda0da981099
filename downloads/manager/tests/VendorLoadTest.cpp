// Starting the vendor engine when its library is missing from the program
// folder, or lacks an entry point the worker calls.
#include "PluginHarness.h"

#include <gtest/gtest.h>

using namespace dlmgrtest;

TEST(VendorLoadTest, StartReportsFailureAndTheEngineStaysIdle) {
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "libxldl.so";
    if (std::string(VENDOR_CASE) == "missing")
        ASSERT_FALSE(fs::exists(beside));
    else
        ASSERT_TRUE(fs::exists(beside));
    writeLoopbackSettings(tvrtest::UnusedLoopbackPort());
    PluginHarness harness;
    ASSERT_TRUE(harness.load());
    ITvrDownloadMgr& mgr = *harness.mgr;
    EXPECT_FALSE(mgr.Start(DOWNLOAD_ENGINE_XLDL));
    EXPECT_FALSE(mgr.Start(DOWNLOAD_ENGINE_XLDL)) << "every start tries again and fails again";
    mgr.AddCommand(command(DOWNLOAD_CMD_ADD, "/nonexistent/game.torrent", "/nonexistent/folder"));
    EXPECT_EQ(mgr.Stop(), 0) << "no worker ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(harness.listener.count(), 0u);
    // The BitTorrent engine is unaffected.
    EXPECT_TRUE(mgr.Start(DOWNLOAD_ENGINE_BT));
    EXPECT_NE(mgr.Stop(), 0);
}
