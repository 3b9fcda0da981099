#include "util/FilePath.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using Util::FilePathUtil;
using Util::StringEncoding;

namespace {

std::wstring EnvW(const char* name) { return StringEncoding::fromUtf8(std::getenv(name)); }

TEST(FilePath, PerUserFoldersFollowXdg) {
    EXPECT_EQ(FilePathUtil::GetAppDataUsersPath(), EnvW("XDG_DATA_HOME") + L"/tolvaren/Users/");
    EXPECT_EQ(FilePathUtil::GetAppDataConfigPath(), EnvW("XDG_CONFIG_HOME") + L"/tolvaren/");
    EXPECT_EQ(FilePathUtil::GetAppDataCachePath(), EnvW("XDG_CACHE_HOME") + L"/tolvaren/Cache/");
    EXPECT_EQ(FilePathUtil::GetAppDataLogPath(), EnvW("XDG_STATE_HOME") + L"/tolvaren/Log/");
    EXPECT_EQ(FilePathUtil::GetAppDataUpgradePath(), EnvW("XDG_STATE_HOME") + L"/tolvaren/Upgrade/");
    EXPECT_EQ(FilePathUtil::GetAppDataCrashPath(), EnvW("XDG_STATE_HOME") + L"/tolvaren/Crash/");
}

TEST(FilePath, RelativeXdgValueFallsBackToHome) {
    const std::string saved = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ(FilePathUtil::GetAppDataPath(), EnvW("HOME") + L"/.local/share/tolvaren/");
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(FilePath, ProgramFolderIsTheExecutablesFolder) {
    const std::wstring exe = FilePathUtil::GetExePath();
    const std::wstring dir = FilePathUtil::GetAppBinDirectory();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.rfind(dir, 0), 0u);
    EXPECT_EQ(exe.find(L'/', dir.size()), std::wstring::npos);
    EXPECT_EQ(FilePathUtil::GetSkinPath(), dir + L"skin/");
}

TEST(FilePath, DesktopComesFromUserDirs) {
    const std::string conf = std::getenv("XDG_CONFIG_HOME");
    {
        std::ofstream out(conf + "/user-dirs.dirs");
        out << "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    }
    EXPECT_EQ(FilePathUtil::GetDesktopPath(), EnvW("HOME") + L"/Schreibtisch/");
    std::remove((conf + "/user-dirs.dirs").c_str());
    EXPECT_EQ(FilePathUtil::GetDesktopPath(), EnvW("HOME") + L"/Desktop/");
}

TEST(FilePath, CreatePathMakesPrivateNestedFolders) {
    const std::wstring dir = FilePathUtil::GetAppDataUsersPath() + L"\u73A9\u5BB6/a/b/";
    ASSERT_TRUE(FilePathUtil::CreatePath(dir));
    EXPECT_TRUE(Util::WinFile::IsDirectoryExists(dir));
    EXPECT_FALSE(Util::WinFile::IsFileExists(dir));
    struct stat st {};
    ASSERT_EQ(::stat(StringEncoding::toUtf8(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(FilePathUtil::CreatePath(dir));  // exists already
    EXPECT_GT(Util::WinFile::GetHDFreeSpace(dir), 0u);
}

TEST(FilePath, CreatePathFailsBelowAFile) {
    const std::wstring file = FilePathUtil::GetAppDataPath() + L"plain";
    ASSERT_TRUE(FilePathUtil::CreatePath(FilePathUtil::GetAppDataPath()));
    std::ofstream(StringEncoding::toUtf8(file)) << "x";
    EXPECT_TRUE(Util::WinFile::IsFileExists(file));
    EXPECT_FALSE(FilePathUtil::CreatePath(file + L"/sub"));
}

TEST(FilePath, LogFileNameIsStableForTheRun) {
    const std::wstring a = FilePathUtil::GetAppLogFileName();
    EXPECT_EQ(a.size(), 15u);
    EXPECT_EQ(a, FilePathUtil::GetAppLogFileName());
}

TEST(Settings, UserFileOverridesAndMalformedLinesAreSkipped) {
    ASSERT_TRUE(FilePathUtil::CreatePath(FilePathUtil::GetAppDataConfigPath()));
    {
        std::ofstream out(StringEncoding::toUtf8(FilePathUtil::GetAppDataConfigPath() + L"settings.ini"));
        out << "# comment\n[hosts]\nStoreHost = https://127.0.0.1:8443 \nnot a setting\nBtListenPort=7000\nBad=12x\n";
    }
    Util::Settings::Reload();
    EXPECT_EQ(Util::Settings::Get("StoreHost"), "https://127.0.0.1:8443");
    EXPECT_EQ(Util::Settings::Get("Missing", "fallback"), "fallback");
    EXPECT_EQ(Util::Settings::GetInt("BtListenPort", 6881), 7000);
    EXPECT_EQ(Util::Settings::GetInt("Bad", 5), 5);
    EXPECT_EQ(Util::Settings::GetW("StoreHost"), L"https://127.0.0.1:8443");
}

}  // namespace
