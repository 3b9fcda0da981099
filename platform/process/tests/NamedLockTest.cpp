/*
 * Tests NamedLock and PrivateFolder. A held lock makes a second TryAcquire report HeldElsewhere,
 * even in the same process, and the lock goes when its holder is destroyed or its process is
 * killed. SafeName's mapping is checked case by case. Get must tighten loosened permissions and
 * refuse a runtime folder whose "tolvaren" entry is a symbolic link.
 */
#include "process/NamedLock.h"
#include "process/PrivateFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Platform::NamedLock;
using Platform::PrivateFolder;

namespace {

TEST(NamedLock, HeldUntilReleased) {
    std::unique_ptr<NamedLock> lock;
    ASSERT_EQ(NamedLock::TryAcquire("unit-lock", lock), NamedLock::Result::Acquired);
    ASSERT_TRUE(lock);
    // The lock file is the private folder plus SafeName of the name plus ".lock".
    EXPECT_EQ(lock->path(), PrivateFolder::Get() + "unit-lock.lock");
    EXPECT_TRUE(NamedLock::IsHeld("unit-lock"));
    std::unique_ptr<NamedLock> second;
    // flock locks belong to an open file description; the second TryAcquire opens the file anew,
    // so it conflicts even within one process.
    EXPECT_EQ(NamedLock::TryAcquire("unit-lock", second), NamedLock::Result::HeldElsewhere);
    EXPECT_FALSE(second);
    // IsHeld acquires and at once drops a free lock, leaving only its file behind.
    EXPECT_FALSE(NamedLock::IsHeld("other-lock"));
    lock.reset();
    EXPECT_FALSE(NamedLock::IsHeld("unit-lock"));
}

TEST(NamedLock, AnotherProcessHoldsItUntilItDies) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    // The child reports through the pipe after acquiring, so the parent checks only once the lock
    // is really held; pause keeps it held.
    if (pid == 0) {
        std::unique_ptr<NamedLock> lock;
        const bool ok = NamedLock::TryAcquire("_TolvarenUpgrade_", lock) == NamedLock::Result::Acquired;
        (void)!::write(ready[1], ok ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_TRUE(NamedLock::IsHeld("_TolvarenUpgrade_"));
    // A crash never leaves the lock behind.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Killing the holder closes its descriptor, and the kernel drops the flock with the last
    // descriptor to it.
    EXPECT_FALSE(NamedLock::IsHeld("_TolvarenUpgrade_"));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(PrivateFolder, SafeNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"c24c40f5-aa45-4c85-a656-1fedcef9aa7c", "c24c40f5-aa45-4c85-a656-1fedcef9aa7c"},
        {"Global\\name", "Global_name"},
        {"../up", "_._up"},
        {".hidden", "_hidden"},
        {"", "_"},
        {"a b/c", "a_b_c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrivateFolder::SafeName(c.in), c.out) << c.in;
}

TEST(PrivateFolder, IsPrivateAndRefusesAPlantedLink) {
    const std::string folder = PrivateFolder::Get();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Loosened permissions are tightened again.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(PrivateFolder::Get(), folder);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A runtime folder whose "tolvaren" is a link to elsewhere is not used.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string other = saved + "/planted";
    std::filesystem::create_directories(other + "/target");
    // The runtime folder now has a "tolvaren" link to a real directory; lstat in Get sees the
    // link, not a directory, and refuses it.
    std::filesystem::create_directory_symlink(other + "/target", other + "/tolvaren");
    ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    EXPECT_EQ(PrivateFolder::Get(), "");
    std::unique_ptr<NamedLock> lock;
    // With no private folder, TryAcquire returns Failed before opening any file.
    EXPECT_EQ(NamedLock::TryAcquire("x", lock), NamedLock::Result::Failed);
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
