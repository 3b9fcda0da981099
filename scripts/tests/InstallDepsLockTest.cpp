// scripts/install-deps.sh while another package program holds apt's or
// dpkg's locks: it waits and says so, goes on once the lock is free, and
// gives up with a line of its own when the lock stays held past its wait.
//
// The script runs its real apt-get, against a package system of the test's
// own: APT_CONFIG and DPKG_ADMINDIR name a root in a temporary folder with no
// package source and no installed package. The machine's own locks, lists and
// packages are never touched, and nothing can be installed (apt finds no
// package to install there). The test holds a lock as apt and dpkg take it: a
// record lock of its own process on the lock file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A write lock on a whole file, as apt and dpkg take theirs (fcntl), held by
// this process until Release or the end of the object.
class RecordLock {
public:
    explicit RecordLock(const fs::path& file) {
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (m_fd >= 0 && ::fcntl(m_fd, F_SETLK, &lock) != 0)
            Release();
    }
    ~RecordLock() { Release(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    bool held() const { return m_fd >= 0; }
    void Release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The script, run in the background against the test's package system, its
// output in a file.
class Script {
public:
    Script(const fs::path& root, const std::string& waitSeconds, const fs::path& out) {
        const std::string script = std::string(std::getenv("TVR_SOURCE_DIR")) + "/scripts/install-deps.sh";
        const std::string config = (root / "apt.conf").string();
        const std::string admin = (root / "var/lib/dpkg").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(none, STDIN_FILENO);
            ::setenv("APT_CONFIG", config.c_str(), 1);
            ::setenv("DPKG_ADMINDIR", admin.c_str(), 1);
            ::setenv("TVR_APT_LOCK_WAIT", waitSeconds.c_str(), 1);
            ::execlp("bash", "bash", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Script() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    // The exit code once it ended (-1 after a signal).
    int Wait() {
        if (!m_ended) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_ended = true;
            m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_code;
    }
    bool Ended() {
        int status = 0;
        if (!m_ended && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_ended;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_code = -1;
};

class InstallDepsLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the script calls apt-get only as root";
        std::string pattern = (fs::path(std::getenv("HOME")) / "apt-root-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* folder : {"etc/apt/apt.conf.d", "etc/apt/sources.list.d", "etc/apt/preferences.d",
                                   "etc/apt/trusted.gpg.d", "var/lib/dpkg/updates", "var/lib/dpkg/info",
                                   "var/lib/apt/lists/partial", "var/cache/apt/archives/partial", "var/log/apt"})
            fs::create_directories(root / folder);
        std::ofstream(root / "var/lib/dpkg/status") << "";
        std::ofstream(root / "etc/apt/sources.list") << "";
        std::ofstream(root / "apt.conf") << "Dir::State \"" << (root / "var/lib/apt").string() << "/\";\n"
                                         << "Dir::State::status \"" << (root / "var/lib/dpkg/status").string()
                                         << "\";\n"
                                         << "Dir::Cache \"" << (root / "var/cache/apt").string() << "/\";\n"
                                         << "Dir::Etc \"" << (root / "etc/apt").string() << "/\";\n"
                                         << "Dir::Log \"" << (root / "var/log/apt").string() << "/\";\n";
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }

    fs::path root;
};

// apt's "nothing to install from" in the test's package system: the script
// got as far as installing.
const char* const kReachedInstall = "Unable to locate package";

TEST_F(InstallDepsLock, AHeldLockIsWaitedForWithALineOfItsOwn) {
    const struct {
        const char* what;
        const char* lock;
    } cases[] = {
        {"the lists lock, which apt-get update does not wait for", "var/lib/apt/lists/lock"},
        {"dpkg's front-end lock", "var/lib/dpkg/lock-frontend"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path lockFile = root / c.lock;
        const fs::path out = root / ("out" + std::to_string(++n) + ".txt");
        RecordLock held(lockFile);
        ASSERT_TRUE(held.held()) << std::strerror(errno);
        Script script(root, "300", out);
        ASSERT_TRUE(WaitFor([&] { return ReadAll(out).find("waiting for it") != std::string::npos || script.Ended(); }));
        const std::string waiting = ReadAll(out);
        ASSERT_FALSE(script.Ended()) << "did not wait: " << waiting;
        EXPECT_NE(waiting.find("process " + std::to_string(::getpid())), std::string::npos)
            << "names the holder: " << waiting;
        EXPECT_NE(waiting.find(lockFile.string()), std::string::npos) << "names the lock: " << waiting;
        EXPECT_EQ(waiting.find(kReachedInstall), std::string::npos) << "went on while the lock was held";

        held.Release();
        ASSERT_TRUE(WaitFor([&] { return script.Ended(); })) << "did not go on: " << ReadAll(out);
        EXPECT_EQ(script.Wait(), 100) << "apt's own answer once it went on: " << ReadAll(out);
        EXPECT_NE(ReadAll(out).find(kReachedInstall), std::string::npos) << ReadAll(out);
    }
}

TEST_F(InstallDepsLock, ALockHeldPastTheWaitIsGivenUpOnWithALineOfItsOwn) {
    const fs::path lockFile = root / "var/lib/dpkg/lock-frontend";
    RecordLock held(lockFile);
    ASSERT_TRUE(held.held()) << std::strerror(errno);
    Script script(root, "2", root / "out.txt");
    ASSERT_TRUE(WaitFor([&] { return script.Ended(); })) << "did not give up: " << ReadAll(root / "out.txt");
    EXPECT_EQ(script.Wait(), 1) << ReadAll(root / "out.txt");
    const std::string said = ReadAll(root / "out.txt");
    EXPECT_NE(said.find("waiting for it"), std::string::npos) << said;
    EXPECT_NE(said.find("gave up after 2 s: another package program (process " + std::to_string(::getpid())),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("nothing was installed"), std::string::npos) << said;
    EXPECT_EQ(said.find(kReachedInstall), std::string::npos) << "apt went on while the lock was held: " << said;
}

}  // namespace
