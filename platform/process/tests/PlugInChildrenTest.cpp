// Children that a plug-in started and that end after the plug-in was unloaded
// (or while it is): they are reaped, and nothing runs in the plug-in's code
// once it is gone. The plug-in is the spawning fixture, with its own copy of
// the process library.
#include "FifoGate.h"
#include "UnloadOnThread.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using SpawnDetached = pid_t (*)(const char*, const char* const*);
using SpawnWatched = pid_t (*)(const char*, const char* const*, const char*);

constexpr auto kLimit = std::chrono::seconds(60);
constexpr auto kStep = std::chrono::milliseconds(5);

class PlugInChildren : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tvr-plugin-children-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_plugin = ::dlopen(FIXTURE_SPAWNER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_plugin, nullptr) << ::dlerror();
    }
    void TearDown() override {
        if (m_plugin)
            ::dlclose(m_plugin);
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    template <typename Fn>
    Fn Entry(const char* name) {
        return reinterpret_cast<Fn>(::dlsym(m_plugin, name));
    }
    std::string PathOf(const char* name) const { return m_folder + "/" + name; }
    static bool Loaded() {
        void* again = ::dlopen(FIXTURE_SPAWNER, RTLD_NOW | RTLD_NOLOAD);
        if (again)
            ::dlclose(again);
        return again != nullptr;
    }
    void Unload() {
        ::dlclose(m_plugin);
        m_plugin = nullptr;
        ASSERT_FALSE(Loaded()) << "the fixture stays mapped";
    }
    // Neither running nor a zombie: reaped.
    static bool Reaped(pid_t pid) {
        return tvrtest::WaitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, kLimit, kStep);
    }

    std::string m_folder;
    void* m_plugin = nullptr;
};

TEST_F(PlugInChildren, DetachedChildEndingAfterTheUnloadIsReaped) {
    const tvrtest::FifoGate gate(PathOf("gate"));
    ASSERT_TRUE(gate.ok());
    const char* const args[] = {"-c", "read g < \"$0\"", gate.path().c_str(), nullptr};
    const pid_t pid = Entry<SpawnDetached>("FixtureSpawnDetached")("/bin/sh", args);
    ASSERT_GT(pid, 0);
    Unload();
    ASSERT_TRUE(gate.Open());
    EXPECT_TRUE(Reaped(pid));
}

TEST_F(PlugInChildren, WatchedChildEndingAfterTheUnloadIsReaped) {
    const tvrtest::FifoGate gate(PathOf("gate"));
    ASSERT_TRUE(gate.ok());
    const std::string started = PathOf("started");
    const char* const args[] = {"-c", "echo > \"$1\"; read g < \"$0\"; exit 3", gate.path().c_str(),
                                started.c_str(), nullptr};
    const pid_t pid = Entry<SpawnWatched>("FixtureSpawnWatched")("/bin/sh", args, nullptr);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return fs::exists(started); }, kLimit, kStep)) << "the child runs";
    Unload();
    ASSERT_TRUE(gate.Open());
    EXPECT_TRUE(Reaped(pid));
}

// The child's end is being told to the plug-in when the plug-in is unloaded:
// the unload waits until the plug-in's callback returned. Were the plug-in's
// code gone while the callback waits, the callback could not return to write
// its mark (it would fault in unmapped code): the test waits for that mark.
TEST_F(PlugInChildren, UnloadWaitsForTheEndBeingTold) {
    const tvrtest::FifoGate gate(PathOf("gate"));
    const tvrtest::FifoGate hold(PathOf("hold"));
    ASSERT_TRUE(gate.ok() && hold.ok());
    const char* const args[] = {"-c", "read g < \"$0\"; exit 3", gate.path().c_str(), nullptr};
    const pid_t pid = Entry<SpawnWatched>("FixtureSpawnWatched")("/bin/sh", args, hold.path().c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(gate.Open());
    ASSERT_TRUE(tvrtest::WaitUntil([&] { return fs::exists(hold.path() + ".entered"); }, kLimit, kStep))
        << "the end is being told";
    {
        tvrtest::UnloadOnThread unload(m_plugin);
        m_plugin = nullptr;
        // The callback waits for the test, so an unload that waits for the
        // callback cannot be over yet.
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return unload.Done() || unload.Waiting(); }, kLimit, kStep));
        EXPECT_FALSE(unload.Done()) << "the plug-in was unloaded while its callback ran";
        EXPECT_TRUE(hold.Open());
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return fs::exists(hold.path() + ".returned"); }, kLimit, kStep))
            << "the callback did not return";
        EXPECT_TRUE(tvrtest::WaitUntil([&] { return unload.Done(); }, kLimit, kStep));
    }
    EXPECT_FALSE(Loaded());
    EXPECT_TRUE(Reaped(pid));
}

}  // namespace
