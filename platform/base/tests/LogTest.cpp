#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include "SpecialFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(Util::StringEncoding::toUtf8(path));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What lstat tells of path: its kind and its number of links, to see that
// what took a log's name is left as it was.
std::string Kind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_mode & S_IFMT) + "/" + std::to_string(st.st_nlink);
}

std::filesystem::path LogFolder() {
    return Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath());
}

// Lines written while no log is open wait for it, within their bound, and are
// written at or below the level it opens with.
TEST(Log, LinesBeforeTheLogOpensAreWrittenWhenItOpens) {
    Util::Log::shutdown();
    Util::Log::setLevel(Util::Log::Debug);
    TVR_LOG_WARN("Early") << "early warning";
    TVR_LOG_DEBUG("Early") << "early debug";
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(early).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "early", path, nullptr), 0);
    TVR_LOG_WARN("Early") << "after open";
    Util::Log::shutdown();
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("early warning"), std::string::npos);
    EXPECT_EQ(text.find("early debug"), std::string::npos);
    EXPECT_LT(text.find("early warning"), text.find("after open"));

    // More than the bound: the newest are kept, the dropped ones counted.
    Util::Log::setLevel(Util::Log::Warning);
    const size_t total = Util::Log::kMaxEarlyLines + 50;
    for (size_t i = 0; i < total; ++i)
        TVR_LOG_WARN("Early") << "kept-" << i << ";";
    const std::wstring second = Util::FilePathUtil::GetAppDataLogPath() + L"test(bounded).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "bounded", second, nullptr), 0);
    Util::Log::shutdown();
    const std::string bounded = ReadAll(second);
    EXPECT_EQ(Count(bounded, "kept-"), Util::Log::kMaxEarlyLines);
    EXPECT_EQ(bounded.find("kept-49;"), std::string::npos);
    EXPECT_NE(bounded.find("kept-" + std::to_string(total - 1) + ";"), std::string::npos);
    EXPECT_NE(bounded.find("50 earlier lines were dropped"), std::string::npos);
}

// A shared object that never calls initialize still writes its own file in the
// log folder (they all stayed empty, the lines going to the terminal).
TEST(Log, ModuleWithoutInitializeWritesItsOwnFile) {
    void* module = ::dlopen(TVR_LOG_MODULE_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto write = reinterpret_cast<void (*)(const char*)>(::dlsym(module, "LogModuleWrite"));
    ASSERT_NE(write, nullptr);
    write("from the module");
    const std::string folder = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath());
    // The module names its file with its own start time.
    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().ends_with("(TvrLogModuleFixture).log"))
            file = entry.path().string();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(ReadAll(Util::StringEncoding::fromUtf8(file)).find("LogModule | from the module"), std::string::npos);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(folder), 0700u);
    ::dlclose(module);
}

TEST(Log, FolderAndFileArePrivate) {
    const std::string folder = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath());
    std::filesystem::remove_all(folder);
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(private).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "private", path, nullptr), 0);
    TVR_LOG_WARN("Cat") << "line";
    Util::Log::shutdown();
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(Util::StringEncoding::toUtf8(path)), 0600u);
    // An existing file that others could read is made private when opened.
    ::chmod(Util::StringEncoding::toUtf8(path).c_str(), 0644);
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "private", path, nullptr), 0);
    Util::Log::shutdown();
    EXPECT_EQ(Mode(Util::StringEncoding::toUtf8(path)), 0600u);
}

// A log file placed straight in a shared folder (a sticky, world-writable one
// such as /tmp) leaves that folder's mode alone: narrowing it to 0700 locked
// every other user and program out of /tmp.
TEST(Log, ASharedFolderKeepsItsMode) {
    const std::string base = Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataLogPath());
    for (const mode_t mode : {mode_t(01777), mode_t(0777), mode_t(01755)}) {
        const std::string shared = base + "shared" + std::to_string(mode);
        std::filesystem::remove_all(shared);
        ASSERT_TRUE(std::filesystem::create_directories(shared));
        ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
        const std::wstring path = Util::StringEncoding::fromUtf8(shared + "/test(shared).log");
        ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "shared", path, nullptr), 0);
        TVR_LOG_WARN("Cat") << "line";
        Util::Log::shutdown();
        EXPECT_EQ(Mode(shared), mode);
        EXPECT_EQ(Mode(Util::StringEncoding::toUtf8(path)), 0600u);
        std::filesystem::remove_all(shared);
    }
}

// A module that has nothing to say at its level leaves no file: the chosen
// file is made with its first line (each start left eight files, most empty).
TEST(Log, TheChosenFileIsMadeWithItsFirstLine) {
    Util::Log::shutdown();
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(quiet).log";
    const std::string file = Util::StringEncoding::toUtf8(path);
    std::filesystem::remove(file);
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "quiet", path, nullptr), 0);
    EXPECT_EQ(Util::Log::filePath(), path);
    TVR_LOG_DEBUG("Cat") << "below the level";
    EXPECT_FALSE(std::filesystem::exists(file)) << "no line yet, no file";
    TVR_LOG_WARN("Cat") << "the first line";
    EXPECT_TRUE(std::filesystem::exists(file));
    Util::Log::shutdown();
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("the first line"), std::string::npos);
    EXPECT_EQ(text.find("below the level"), std::string::npos);
    EXPECT_EQ(Mode(file), 0600u);
}

TEST(Log, CappedKeepsTheHeadAndTheSize) {
    struct Case {
        std::string text;
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"0123456789abc", 10, "0123456789...(13 bytes)"},
        // "\xE7\x89\x88" is one character; it is not split.
        {"ab\xE7\x89\x88" "cd", 3, "ab...(7 bytes)"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Util::Log::capped(c.text, c.max), c.expected) << c.text;
}

// One huge line (a 30 MB reply logged whole wrote 503 MB) is cut.
TEST(Log, LongLineIsCut) {
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(long).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "long", path, nullptr), 0);
    TVR_LOG_WARN("Cat") << std::string(1 << 20, 'x');
    Util::Log::shutdown();
    const std::string text = ReadAll(path);
    EXPECT_LT(text.size(), Util::Log::kMaxLine + 256);
    EXPECT_NE(text.find("...(1048576 bytes)"), std::string::npos);
}

TEST(Log, WritesLinesAtOrBelowItsLevel) {
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(unit).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Info, "unit", path, nullptr), 0);
    EXPECT_TRUE(Util::genericLogCheckLevel(Util::Log::Err));
    EXPECT_FALSE(Util::genericLogCheckLevel(Util::Log::Debug));
    TVR_LOG_INFO("Cat") << "CThing::Do | value " << 42 << L" \u7248";
    TVR_LOG_DEBUG("Cat") << "hidden line";
    Util::Log::shutdown();
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("unit Cat"), std::string::npos);
    EXPECT_NE(text.find("CThing::Do | value 42 \xE7\x89\x88"), std::string::npos);
    EXPECT_EQ(text.find("hidden line"), std::string::npos);
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(threads).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Debug, "threads", path, nullptr), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                TVR_LOG_DEBUG("T") << "begin-" << t << "-" << i << "-end";
        });
    for (auto& th : threads)
        th.join();
    Util::Log::shutdown();
    std::istringstream lines(ReadAll(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_NE(line.find("begin-"), std::string::npos);
        EXPECT_EQ(line.substr(line.size() - 4), "-end");
    }
    EXPECT_EQ(count, 800);
}

TEST(Log, UnwritableFileKeepsLinesForTheNextOpen) {
    EXPECT_EQ(Util::Log::initialize(0x88, Util::Log::Info, "bad", L"/proc/no/such/dir/x.log", nullptr), -1);
    EXPECT_TRUE(Util::Log::filePath().empty());
    TVR_LOG_ERR("Cat") << "logged without a file";
    const std::wstring path = Util::FilePathUtil::GetAppDataLogPath() + L"test(retry).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Info, "retry", path, nullptr), 0);
    Util::Log::shutdown();
    EXPECT_NE(ReadAll(path).find("logged without a file"), std::string::npos);
}

// Whatever takes a log's name (a FIFO nobody reads, a socket, a link to a
// file, a FIFO or a device, a hard link to the user's file, a folder) is
// never waited on, written, cut or given the log's mode: the module goes on
// without its file, told in one line on standard error. Found when the log is
// chosen, and when it took the name after that, at the first line.
TEST(Log, ALogNameTakenByNoFileOfItsOwnIsNeverWaitedOnOrWrittenThrough) {
    const std::filesystem::path outside = LogFolder().parent_path() / "outside";
    std::filesystem::create_directories(outside);
    const std::wstring scratch = Util::FilePathUtil::GetAppDataLogPath() + L"test(scratch).log";
    int n = 0;
    for (const bool atTheFirstLine : {false, true}) {
        for (const tvrtest::TakenCase& c : tvrtest::LogNameCases()) {
            SCOPED_TRACE(std::string(c.name) + (atTheFirstLine ? ", taken before the first line" : ", taken before"));
            const std::filesystem::path path = LogFolder() / ("test(taken" + std::to_string(++n) + ").log");
            const std::filesystem::path target = outside / ("target" + std::to_string(n));
            // No kept line is waiting: the file is made with the first line.
            ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "scratch", scratch, nullptr), 0);
            Util::Log::shutdown();
            int socket = -1;
            if (!atTheFirstLine)
                socket = tvrtest::TakeName(path, c.by, target);
            const std::string before = Kind(path.string());
            int opened = 0;
            testing::internal::CaptureStderr();
            const bool returned = tvrtest::ReturnsWithin(
                [&] {
                    opened = Util::Log::initialize(0x88, Util::Log::Warning, "taken", path.wstring(), nullptr);
                    if (atTheFirstLine)
                        socket = tvrtest::TakeName(path, c.by, target);
                    TVR_LOG_WARN("Cat") << "first line";
                    TVR_LOG_WARN("Cat") << "second line";
                },
                tvrtest::FifoOf(c.by, path, target));
            const std::string told = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(returned) << "the log's open waited";
            EXPECT_EQ(opened, atTheFirstLine ? 0 : -1);
            EXPECT_TRUE(Util::Log::filePath().empty());
            EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written, cut or re-moded through the name";
            if (!atTheFirstLine) {
                EXPECT_EQ(Kind(path.string()), before) << "what took the name changed";
            }
            EXPECT_EQ(Count(told, "\n"), 1u) << told;
            EXPECT_NE(told.find("the log " + path.string() + " is not written ("), std::string::npos) << told;
            EXPECT_EQ(told.find("first line"), std::string::npos) << told;
            if (socket >= 0)
                ::close(socket);
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    // The lines kept meanwhile go to the next file that opens.
    const std::wstring next = Util::FilePathUtil::GetAppDataLogPath() + L"test(after taken).log";
    ASSERT_EQ(Util::Log::initialize(0x88, Util::Log::Warning, "next", next, nullptr), 0);
    Util::Log::shutdown();
    EXPECT_NE(ReadAll(next).find("second line"), std::string::npos);
}

// A program that never opened its log (the installer, the uninstaller) writes
// its kept lines to its default file as it ends: what took that name is
// neither waited on nor written through, and the program ends as it would.
TEST(Log, AProgramsDefaultFileAtItsEndIsNeverWaitedOnOrWrittenThrough) {
    // The default file of this program: its start's stem and its own name.
    const std::filesystem::path path =
        LogFolder() / (Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppLogFileName()) + "(tvrbase_tests).log");
    const std::filesystem::path outside = LogFolder().parent_path() / "outside-at-end";
    std::filesystem::create_directories(outside);
    int n = 0;
    for (const tvrtest::TakenCase& c : tvrtest::LogNameCases()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path target = outside / ("target" + std::to_string(++n));
        const int socket = tvrtest::TakeName(path, c.by, target);
        const std::string before = Kind(path.string());
        const std::filesystem::path told = outside / ("stderr" + std::to_string(n));
        std::fflush(stderr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(fd, STDERR_FILENO);
            // A log chosen and closed again, as a program that never opened
            // one: its lines are kept to its end.
            Util::Log::initialize(0x88, Util::Log::Warning, "scratch",
                                  Util::FilePathUtil::GetAppDataLogPath() + L"test(scratch).log", nullptr);
            Util::Log::shutdown();
            TVR_LOG_WARN("Cat") << "kept to the end";
            std::exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        const bool ended = tvrtest::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                              std::chrono::seconds(30), std::chrono::milliseconds(10));
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the program's end waited on its default file";
        // Ended by its exit (a sanitizer build's leak check at the end of a
        // forked test program may change the code).
        EXPECT_TRUE(ended && WIFEXITED(status)) << status;
        EXPECT_TRUE(tvrtest::TargetUntouched(c.by, target)) << "written, cut or re-moded through the name";
        EXPECT_EQ(Kind(path.string()), before);
        const std::string text = ReadAll(told.wstring());
        EXPECT_EQ(Count(text, "\n"), 1u) << text;
        EXPECT_NE(text.find("the log " + path.string() + " is not written ("), std::string::npos) << text;
        if (socket >= 0)
            ::close(socket);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

}  // namespace
