// A disk that fills up fails the download with -1001 and the errno, and the task
// never completes. The test runs itself again inside a private mount namespace
// (unshare -m) and mounts a 1 MiB tmpfs there; without the privilege for that it
// is skipped.
#include "TaskEvents.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using dltest::Kind;

constexpr const char* kInsideVariable = "TVR_DISKFULL_INSIDE";

// Spawns args[0] through a PATH search and blocks until it exits, returning its exit code, or -1
// when it could not be spawned or did not exit normally; the child gets extraEnv ahead of a copy
// of this process's environment.
int runAndWait(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The char pointers in argv and envp point into args and envText, which both outlive the spawn
    // call.
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e)
        envText.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the whole file as text, or an empty string if it cannot be opened.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Inside the namespace: the real test.
void fillTheDisk(const std::string& resultFile)
{
    // mkdtemp replaces the X's in pattern, which then names the new folder.
    char pattern[] = "/tmp/tvr-full-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // With a 1 MiB limit (1048576 bytes), the first download below fits and the other two do not.
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    // Written only after the mount succeeds, so the parent can tell a real run from a skip, since
    // a skip also exits with 0.
    std::ofstream(resultFile) << "mounted";

    devplatform::DevPlatformProcess server;
    ASSERT_TRUE(server.start()) << server.lastError();
    {
        auto manager = fd::DownloadManagerFactory::getDownloadManager();
        dltest::TaskEvents events(manager);

        uint32_t small = 0;
        const std::string fits = server.httpBase() + "/files/blob/900000/fits.bin";
        ASSERT_EQ(manager->createDownloadTask(0, fits.c_str(), folder.c_str(), "fits.bin", nullptr, 0, &small), 0);
        ASSERT_EQ(manager->startTask(small, 1), 0);
        // 900000 bytes leave 148576 free on the tmpfs.
        ASSERT_TRUE(events.waitFor(Kind::Completed, small));

        // Small enough to be written only when the file is closed: the disk fills
        // at the very end, and the task still fails.
        uint32_t late = 0;
        // 900000 + 200000 = 1100000, more than the 1048576 the tmpfs holds.
        const std::string last = server.httpBase() + "/files/blob/200000/late.bin";
        ASSERT_EQ(manager->createDownloadTask(0, last.c_str(), folder.c_str(), "late.bin", nullptr, 0, &late), 0);
        ASSERT_EQ(manager->startTask(late, 1), 0);
        ASSERT_TRUE(events.waitFor(Kind::Error, late));
        EXPECT_EQ(events.first(Kind::Error, late).task->mErrorCode.load(), fd::DLE_DISK_FULL);
        EXPECT_FALSE(events.has(Kind::Completed, late));

        uint32_t big = 0;
        const std::string tooBig = server.httpBase() + "/files/blob/4000000/big.bin";
        ASSERT_EQ(manager->createDownloadTask(0, tooBig.c_str(), folder.c_str(), "big.bin", nullptr, 0, &big), 0);
        ASSERT_EQ(manager->startTask(big, 1), 0);
        ASSERT_TRUE(events.waitFor(Kind::Error, big));
        auto task = events.first(Kind::Error, big).task;
        EXPECT_EQ(task->mErrorCode.load(), fd::DLE_DISK_FULL);
        EXPECT_EQ(task->mErrorSubCode.load(), ENOSPC);
        EXPECT_EQ(task->mState.load(), fd::DS_ERROR);
        EXPECT_FALSE(events.has(Kind::Completed, big));
        EXPECT_LT(task->mDownloadedSize.load(), 4000000u);
    }
    server.stop();
    // Unmounting first lets remove_all delete the mount point folder itself.
    umount(folder.c_str());
    std::filesystem::remove_all(folder);
}

TEST(DiskFull, AFullFileSystemFailsTheTaskWithDiskFull)
{
    // Set only in the child started below, where it names the result file; the child then runs the
    // real test.
    if (const char* result = std::getenv(kInsideVariable)) {
        fillTheDisk(result);
        return;
    }
    // A trial unshare that just runs true tells whether a mount namespace can be made here; a
    // failed spawn returns -1 and skips too.
    if (runAndWait({"unshare", "-m", "--propagation", "private", "true"}, {}) != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -m needs privileges)";
    // The zeroed buffer and the size - 1 limit keep the path NUL-terminated, since readlink adds
    // no terminator.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    char pattern[] = "/tmp/tvr-full-result-XXXXXX";
    // The result file is created empty here, so the parent can always read it and the child only
    // has to fill it.
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    // Reruns this same test program in a new private mount namespace, filtered to this suite, with
    // the variable naming the result file.
    const int status =
        runAndWait({"unshare", "-m", "--propagation", "private", self, "--gtest_filter=DiskFull.*"},
                   {std::string(kInsideVariable) + "=" + pattern});
    const std::string result = readFile(pattern);
    unlink(pattern);
    EXPECT_EQ(status, 0) << "the test inside the namespace failed (its output is above)";
    // Exit 0 without the marker means the child skipped because the mount failed.
    if (status == 0 && result != "mounted")
        GTEST_SKIP() << "no tmpfs could be mounted inside the namespace";
}

}  // namespace
