// What TvrUpdate, as a child process, meets at its start that it did not
// choose: its log's name taken by something that is no file of its own, and the
// signal state its starter left it (SIGCHLD ignored, signals blocked, SIGHUP
// ignored by nohup). The server is the one of SilentUpdateTest's environment.
#include "DevServerEnvironment.h"
#include "SetupSandbox.h"
#include "ProcSignals.h"
#include "SpecialFiles.h"
#include "ZipWriter.h"
#include "host/FileMd5.h"
#include "host/UpgradeManifest.h"
#include "setup/ProcessCloser.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using setuptest::ReadFile;

namespace {

fs::path UpgradeFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUpgradePath())); }
fs::path LogFolder() { return fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath())); }

// A child process of the test with what its starter left it: dispositions
// set to SIG_IGN and signals blocked before the exec; its standard error in a
// file.
struct Started {
    pid_t pid = -1;
    fs::path errors;
};

Started StartWith(const fs::path& program, const std::vector<std::string>& args, const std::vector<int>& ignored,
                  const std::vector<int>& blocked, const fs::path& errors) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int sig : blocked)
        sigaddset(&mask, sig);
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (const int sig : ignored)
            ::sigaction(sig, &ignore, nullptr);
        ::sigprocmask(SIG_BLOCK, &mask, nullptr);
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return {pid, errors};
}

// How a child ended: its exit code, 128 + the signal that ended it, or -1000
// when it still ran after ms (it is then killed).
int WaitFor(pid_t pid, int ms) {
    int status = 0;
    if (!setuptest::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1000;
    }
    return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : 128 + WTERMSIG(status);
}

using tvrtest::InSet;
using tvrtest::SignalSet;

class UpdaterStart : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        m_name = "start-" + std::to_string(++count) + ".zip";
        m_inst = setuptest::MakeInstallation("start-" + std::to_string(count), setuptest::kUpdaterFiles, FAKE_TVR_PATH);
        setenv("FAKE_TVR_MARKER", (m_inst.root / "client-started").c_str(), 1);
        setenv("FAKE_TVR_MODE", "term", 1);
        fs::remove_all(UpgradeFolder());
        fs::create_directories(UpgradeFolder());
        servertest::g_server->clearRequests();
        servertest::g_server->clearFaults();
        const fs::path file = fs::path(servertest::g_server->dataDir()) / "update" / m_name;
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(testzip::Write(file.string(), {{"bin/data.txt", "new data"}}));
        m_md5 = GetFileMd5(file.wstring());
        UpdateInfo info;
        SetUpdateField(info.UpdateType, L"Silence");
        SetUpdateField(info.Url, Util::StringEncoding::fromUtf8(servertest::g_server->httpsBase() +
                                                                "/download/update/" + m_name));
        SetUpdateField(info.MD5, Util::StringEncoding::fromUtf8(m_md5));
        SetUpdateField(info.FileSize, L"1000");
        SetUpdateField(info.Version, L"1.0.0.2");
        ASSERT_TRUE(UpgradeManifest::Save(UpgradeFolder().wstring(), info));
    }
    void TearDown() override { setup::ProcessCloser::CloseAllByProgram((m_inst.bin / "TVR").string(), 500); }

    Started Start(const std::vector<int>& ignored, const std::vector<int>& blocked, const std::string& tag) {
        return StartWith(m_inst.bin / "TvrUpdate", {"|" + UpgradeFolder().string() + "/|"}, ignored, blocked,
                         m_inst.root / ("stderr-" + tag));
    }
    int Requests() {
        return static_cast<int>(servertest::g_server->requests("/download/update/" + m_name).size());
    }
    bool Downloaded() {
        const fs::path package = UpgradeFolder() / m_name;
        return fs::is_regular_file(fs::symlink_status(package)) && GetFileMd5(package.wstring()) == m_md5;
    }

    std::string m_name, m_md5;
    setuptest::Installation m_inst;
};

// Whatever takes TvrUpgrade.log's name (the shared table) is neither waited on
// nor written, cut or re-moded through: the updater downloads its package as
// it would and ends, told in one line on standard error.
TEST_F(UpdaterStart, TheLogsNameTakenByNoFileOfItsOwnNeitherHangsNorIsWrittenThrough) {
    const fs::path log = LogFolder() / "TvrUpgrade.log";
    int n = 0;
    for (const tvrtest::TakenCase& c : tvrtest::LogNameCases()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(UpgradeFolder() / m_name);
        const fs::path target = m_inst.root / ("outside" + std::to_string(++n));
        const int socket = tvrtest::TakeName(log, c.by, target);
        const Started run = Start({}, {}, std::to_string(n));
        const int code = WaitFor(run.pid, 60000);
        EXPECT_EQ(code, 0) << "-1000: the updater waited on its log";
        EXPECT_TRUE(Downloaded());
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written, cut or re-moded through the name";
        const std::string told = ReadFile(run.errors);
        size_t lines = 0;
        for (size_t pos = told.find("is not written ("); pos != std::string::npos;
             pos = told.find("is not written (", pos + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << told;
        EXPECT_NE(told.find("TvrUpdate: the log " + log.string() + " is not written ("), std::string::npos) << told;
        if (socket >= 0)
            ::close(socket);
        fs::remove_all(log);
    }
}

// Started by one that ignores SIGCHLD and SIGHUP (nohup) and blocks signals,
// the updater puts SIGCHLD back and unblocks every signal, so that a close
// request (SIGTERM) ends it in the middle of its download; SIGHUP stays ignored.
TEST_F(UpdaterStart, SignalsTheStarterIgnoredOrBlockedAreUndone) {
    ASSERT_TRUE(servertest::g_server->armFault("/download/update/" + m_name, "stall:240000", 1));
    const std::vector<int> all = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD};
    const Started run = Start({SIGCHLD, SIGHUP}, all, "signals");
    ASSERT_TRUE(setuptest::WaitUntil([&] { return Requests() == 1; }, 60000)) << ReadFile(run.errors);
    EXPECT_EQ(SignalSet(run.pid, "SigBlk") & 0x7fffffffull, 0u);
    const unsigned long long ignored = SignalSet(run.pid, "SigIgn");
    EXPECT_FALSE(InSet(ignored, SIGCHLD));
    EXPECT_TRUE(InSet(ignored, SIGHUP));
    ::kill(run.pid, SIGTERM);
    EXPECT_EQ(WaitFor(run.pid, 60000), 128 + SIGTERM) << "-1000: SIGTERM did not end it";
    EXPECT_FALSE(Downloaded());
}

}  // namespace
