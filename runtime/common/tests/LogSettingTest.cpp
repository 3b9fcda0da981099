// CLogSetting against a small log configuration registered in a stand-in core.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "FakeCore.h"
#include "ILogConfig.h"
#include "comm/LogSetting.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

namespace {

// The host's rules: unknown keys read as disabled, level 7; the first setting wins.
class FakeLogConfig : public ILogConfig {
public:
    // Every lookup is counted in asked, so a test can prove the configuration was never consulted.
    LogConfigEntry GetLogConfig(std::wstring key) override {
        ++asked;
        auto it = entries.find(key);
        return it == entries.end() ? LogConfigEntry{false, 7} : it->second;
    }
    void SetLogConfig(std::wstring key, bool enabled, int level) override {
        // emplace does not overwrite a key that already exists, which is how the first setting
        // wins.
        entries.emplace(key, LogConfigEntry{enabled, level});
    }
    std::map<std::wstring, LogConfigEntry> entries;
    int asked = 0;
};

class LogSettingTest : public ::testing::Test {
protected:
    // The object is cast to ILogConfig* before registering, so the stored void* is an interface
    // pointer, the type that code looking up "ILogConfig" converts it back to.
    void SetUp() override {
        config.SetLogConfig(L"TvrRcCore", true, 4);
        config.SetLogConfig(L"Tvr", true, 8);
        config.SetLogConfig(L"Off", false, 6);
        core.RegisterInterface(L"ILogConfig", static_cast<ILogConfig*>(&config));
    }
    FakeCore core;
    FakeLogConfig config;
};

TEST_F(LogSettingTest, EnabledKeyGivesLevelAndPath) {
    CLogSetting setting(&core);
    ASSERT_TRUE(setting.ShowLog(L"TvrRcCore"));
    EXPECT_EQ(setting.GetLogLevel(), 4);
    // "<log folder><run's time stamp>(TvrRcCore).log". The stamp is the one the
    // common library's copy of the utility library took at its first use, which
    // may be a second before this test program's copy took its own.
    const std::wstring folder = Util::FilePathUtil::GetAppDataLogPath();
    const std::wstring suffix = L"(TvrRcCore).log";
    const std::wstring path = setting.GetLogFilePath();
    const std::string shown = Util::StringEncoding::toUtf8(path);
    // The 15 characters are the time stamp: eight digits, a '-' at index 8 and six more digits, as
    // the loop below checks.
    ASSERT_EQ(path.size(), folder.size() + 15 + suffix.size()) << shown;
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << shown;
    EXPECT_EQ(path.compare(path.size() - suffix.size(), suffix.size(), suffix), 0) << shown;
    const std::wstring stamp = path.substr(folder.size(), 15);
    for (size_t i = 0; i < stamp.size(); ++i)
        EXPECT_TRUE(i == 8 ? stamp[i] == L'-' : (stamp[i] >= L'0' && stamp[i] <= L'9')) << shown;
    // The log folder of this test's own XDG state folder.
    const char* state = std::getenv("XDG_STATE_HOME");
    // rfind with position 0 is a prefix test. It is run only when XDG_STATE_HOME is set.
    if (state) {
        EXPECT_EQ(setting.GetLogFilePath().rfind(Util::StringEncoding::utf8ToUnicode(state), 0), 0u);
    }
}

TEST_F(LogSettingTest, UnlistedOrDisabledKeyLeavesTheDefaults) {
    // "tvrrccore" differs from a listed key only in case, which shows the lookup is
    // case-sensitive.
    for (const wchar_t* key : {L"Unknown", L"Off", L"tvrrccore", L""}) {
        CLogSetting setting(&core);
        EXPECT_FALSE(setting.ShowLog(key));
        EXPECT_EQ(setting.GetLogLevel(), 7);
        EXPECT_TRUE(setting.GetLogFilePath().empty());
    }
}

TEST_F(LogSettingTest, FailureAfterSuccessKeepsTheEarlierValues) {
    CLogSetting setting(&core);
    ASSERT_TRUE(setting.ShowLog(L"Tvr"));
    const std::wstring path = setting.GetLogFilePath();
    // A failing ShowLog leaves the level and path from the earlier success in place, and the copy
    // constructor carries both over.
    EXPECT_FALSE(setting.ShowLog(L"Unknown"));
    EXPECT_EQ(setting.GetLogLevel(), 8);
    EXPECT_EQ(setting.GetLogFilePath(), path);
    CLogSetting copy(setting);
    EXPECT_EQ(copy.GetLogFilePath(), path);
    EXPECT_EQ(copy.GetLogLevel(), 8);
}

TEST_F(LogSettingTest, WithoutConfigurationOrCoreGivesFalse) {
    FakeCore bare;
    CLogSetting setting(&bare);
    EXPECT_FALSE(setting.ShowLog(L"Tvr"));
    // The core without a configuration is asked exactly once and the lookup fails. With a null
    // core, nothing is looked up at all.
    EXPECT_EQ(bare.queries, 1);
    CLogSetting noCore(nullptr);
    EXPECT_FALSE(noCore.ShowLog(L"Tvr"));
    EXPECT_EQ(config.asked, 0);
}

TEST_F(LogSettingTest, ModuleOpensItsLogAtThePath) {
    CLogSetting setting(&core);
    ASSERT_TRUE(setting.ShowLog(L"TvrRcCore"));
    // The module's logger is opened at the path and level (4) from the setting.
    ASSERT_EQ(Util::Log::initialize(0x88, static_cast<Util::Log::Level>(setting.GetLogLevel()), "TvrRcCore",
                                    setting.GetLogFilePath(), nullptr),
              0);
    TVR_LOG_WARN("TvrRcCore") << "written";
    // At level 4 the warning is written and the info line is dropped, as the two find checks below
    // show.
    TVR_LOG_INFO("TvrRcCore") << "above level 4: not written";
    Util::Log::shutdown();
    // The file is opened only after shutdown, and its name is converted to UTF-8 for
    // std::ifstream.
    std::ifstream file(Util::StringEncoding::unicodeToUtf8(setting.GetLogFilePath().c_str()));
    ASSERT_TRUE(file.good());
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("written"), std::string::npos);
    EXPECT_EQ(all.find("not written"), std::string::npos);
}

}  // namespace
