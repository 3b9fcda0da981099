#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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

}  // namespace
