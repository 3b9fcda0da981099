// The user's data at login and logout with the real download engine: the
// progress handler goes on the engine's delegate while no worker thread runs.
// The delegate has no lock; under ThreadSanitizer a handler added after the
// worker started, or removed before it stopped, is a data race with the
// worker's reports.
#include "Harness.h"
#include "TestSeeder.h"
#include "TvrDownloadMgr.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

namespace {

using namespace mwtest;
namespace fs = std::filesystem;

// The game library with a real progress handler on the engine's delegate. It
// counts reports with relaxed atomics: the test watches the worker without
// ordering anything after its reports, as the user-interface thread does.
class BindingLibrary : public RecordingLibrary {
public:
    void BindDownloadProgress(ITvrDownloadMgr& downloads) override
    {
        RecordingLibrary::BindDownloadProgress(downloads);
        downloads.OnDownloadInfoUpdate += Util::MakeDelegate(this, &BindingLibrary::OnReport);
    }
    void UnbindDownloadProgress(ITvrDownloadMgr& downloads) override
    {
        RecordingLibrary::UnbindDownloadProgress(downloads);
        downloads.OnDownloadInfoUpdate -= Util::MakeDelegate(this, &BindingLibrary::OnReport);
    }
    void OnReport(std::string, int64_t, int64_t, double, int, bool, ENUM_DOWNLOAD_STATUS)
    {
        reports.fetch_add(1, std::memory_order_relaxed);
    }
    int Reports() const { return reports.load(std::memory_order_relaxed); }

private:
    std::atomic<int> reports{0};
};

TEST(DownloadBinding, ProgressHandlerIsOnTheEngineOnlyWhileNoWorkerRuns)
{
    Harness h(false);
    h.plugin.reset();
    auto library = std::make_shared<BindingLibrary>();
    h.library = library;
    // The real engine in place of the recording one.
    h.core.UnregisterInterface(static_cast<ITvrDownloadMgr*>(&h.downloads));
    CTvrDownloadMgr engine;
    ASSERT_EQ(engine.Startup(&h.core), 0);
    h.plugin = std::make_unique<CTvrMainWnd>(h.parts);
    h.plugin->Init(&h.core);

    // A game without peers: the engine reports it on every pass.
    const fs::path root = fs::path(std::getenv("HOME")) / "binding";
    fs::create_directories(root / "content");
    std::ofstream(root / "content" / "game.bin") << std::string(64 * 1024, 'g');
    const std::string seed = (root / "game.torrent").string();
    std::string hash, why;
    ASSERT_TRUE(tvrtest::TestSeeder::makeTorrent((root / "content").string(), "", 16 * 1024, seed, &hash, &why)) << why;
    fs::create_directories(root / "download");

    // Two sessions: the handler goes at logout and comes back at the next login.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        h.signIn();
        ASSERT_TRUE(h.library->log.has("BindDownloadProgress"));
        DownloadCommand add{};
        add.op = DOWNLOAD_CMD_ADD;
        std::snprintf(add.name, sizeof add.name, "%s", seed.c_str());
        std::snprintf(add.path, sizeof add.path, "%s", (root / "download").string().c_str());
        engine.AddCommand(add);
        const int before = library->Reports();
        ASSERT_TRUE(tvrtest::WaitUntil([&] { return library->Reports() >= before + 2; }, std::chrono::seconds(60),
                                       std::chrono::milliseconds(20)))
            << "the engine reports its task";
        h.event(E_EVENT_HCODE_LOGOUT, 0);
        EXPECT_TRUE(h.library->log.has("UnbindDownloadProgress"));
        // No worker runs now: nothing reaches the handler any more.
        const int afterLogout = library->Reports();
        EXPECT_EQ(engine.Stop(), 0) << "the logout stopped the worker";
        EXPECT_EQ(library->Reports(), afterLogout);
        h.library->log.clear();
    }
    h.plugin.reset();
    engine.Shutdown();
}

}  // namespace
