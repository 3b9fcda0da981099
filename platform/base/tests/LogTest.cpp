#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(Util::StringEncoding::toUtf8(path));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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

TEST(Log, UnwritableFileFallsBackToStandardError) {
    EXPECT_EQ(Util::Log::initialize(0x88, Util::Log::Info, "bad", L"/proc/no/such/dir/x.log", nullptr), -1);
    EXPECT_TRUE(Util::Log::filePath().empty());
    TVR_LOG_ERR("Cat") << "still logged without a file";
}

}  // namespace
