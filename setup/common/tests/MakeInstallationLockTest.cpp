// The run command's installation (scripts/make-installation.sh) is written
// under the same swap lock as every set-up program's change: while a program
// holds it the script writes nothing, waits and then refuses; while the script
// writes, a set-up program cannot take it; and the script leaves no lock file.
#include "setup/SwapLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The script run in the background, its output in a file.
class Script {
public:
    Script(const fs::path& build, const fs::path& install, const std::string& waitSeconds, const fs::path& out) {
        const std::string script = std::string(std::getenv("TVR_SOURCE_DIR")) + "/scripts/make-installation.sh";
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            setenv("TVR_SWAP_LOCK_WAIT", waitSeconds.c_str(), 1);
            execlp("bash", "bash", script.c_str(), build.c_str(), install.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Script() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return m_pid; }
    // The exit code once it ended (-1 after a signal).
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Ended() {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_ended = true;
        m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    int Code() const { return m_code; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_code = -1;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether process pid has the file open (the script waiting on the lock has).
bool HasOpen(pid_t pid, const fs::path& file) {
    struct stat wanted {};
    if (stat(file.c_str(), &wanted) != 0)
        return false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        struct stat st {};
        if (stat(fd.path().c_str(), &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class MakeInstallationLock : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(std::getenv("HOME")) / "mkinst-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        build = root / "build";
        install = root / "inst";
        fs::create_directories(build / "bin");
        fs::create_directories(install);
        std::ofstream(build / "installed-files.txt") << "bin/TVR\nbin/slow.so\n";
        std::ofstream(build / "bin" / "TVR") << "client\n";
        std::ofstream(build / "bin" / "slow.so") << "library\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path Lock() const { return install / setup::SwapLock::kFileName; }

    fs::path root, build, install;
};

TEST_F(MakeInstallationLock, WhileASetUpProgramHoldsTheLockNothingIsWrittenUntilItLetsGo) {
    std::unique_ptr<setup::SwapLock> held;
    ASSERT_EQ(setup::SwapLock::Acquire(install.string(), 5000, held), setup::SwapLock::Result::Acquired);

    // A short wait: refused with the reason, nothing written.
    {
        Script refused(build, install, "1", root / "refused.txt");
        EXPECT_EQ(refused.Wait(), 1);
        const std::string said = ReadAll(root / "refused.txt");
        EXPECT_NE(said.find("another set-up program is changing " + install.string()), std::string::npos) << said;
        EXPECT_NE(said.find("process " + std::to_string(getpid())), std::string::npos) << "names the holder: " << said;
        EXPECT_FALSE(fs::exists(install / "bin" / "TVR"));
        EXPECT_FALSE(fs::exists(install / ".tolvaren-install"));
    }

    // A long wait: it waits on the lock, writes nothing meanwhile, and goes on
    // once the holder let go (removing the file as it does).
    Script waiting(build, install, "120", root / "waiting.txt");
    ASSERT_TRUE(WaitFor([&] { return HasOpen(waiting.Pid(), Lock()) || waiting.Ended(); }));
    EXPECT_FALSE(waiting.Ended()) << ReadAll(root / "waiting.txt");
    EXPECT_FALSE(fs::exists(install / "bin" / "TVR")) << "written while the lock was held";
    held.reset();
    EXPECT_EQ(waiting.Wait(), 0) << ReadAll(root / "waiting.txt");
    EXPECT_EQ(ReadAll(install / "bin" / "TVR"), "client\n");
    EXPECT_TRUE(fs::exists(install / ".tolvaren-install"));
    EXPECT_FALSE(fs::exists(Lock())) << "the script leaves its lock file behind";
}

TEST_F(MakeInstallationLock, WhileTheScriptWritesNoSetUpProgramGetsTheLock) {
    // The script's cp, first on its PATH, stops it at its first copy until
    // the test lets it go.
    const fs::path tools = root / "tools";
    fs::create_directories(tools);
    {
        std::ofstream cp(tools / "cp");
        cp << "#!/bin/sh\n: >'" << (root / "copying").string() << "'\n"
           << "for _ in $(seq 1 6000); do [ -e '" << (root / "go").string() << "' ] && break; sleep 0.01; done\n"
           << "exec /bin/cp \"$@\"\n";
    }
    fs::permissions(tools / "cp", fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
    Script writing(build, install, "5", root / "writing.txt");
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root / "copying") || writing.Ended(); }))
        << ReadAll(root / "writing.txt");
    ASSERT_FALSE(writing.Ended()) << ReadAll(root / "writing.txt");

    std::unique_ptr<setup::SwapLock> lock;
    std::string why;
    EXPECT_EQ(setup::SwapLock::Acquire(install.string(), 0, lock, &why), setup::SwapLock::Result::Busy) << why;

    std::ofstream(root / "go") << "";
    EXPECT_EQ(writing.Wait(), 0) << ReadAll(root / "writing.txt");
    EXPECT_EQ(ReadAll(install / "bin" / "slow.so"), "library\n");
    EXPECT_EQ(setup::SwapLock::Acquire(install.string(), 0, lock, &why), setup::SwapLock::Result::Acquired) << why;
}

}  // namespace
