/*
 * Tests for the per-user and program folders, the encoding of user names into folder names, and
 * the settings file. Paths are built from HOME and the XDG variables; EnvW and the saved copies
 * read them without a null check, so the run must set them. Each comparison expects a trailing
 * slash on folders.
 */
#include "util/FilePath.h"
#include "util/Settings.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using Util::FilePathUtil;
using Util::StringEncoding;

namespace {

// Turns the UTF-8 value of a variable into the wide strings that FilePathUtil returns.
std::wstring EnvW(const char* name) { return StringEncoding::fromUtf8(std::getenv(name)); }

// Data, config and cache each follow their own XDG base. Log, upgrade and crash folders all share
// XDG_STATE_HOME.
TEST(FilePath, PerUserFoldersFollowXdg) {
    EXPECT_EQ(FilePathUtil::GetAppDataUsersPath(), EnvW("XDG_DATA_HOME") + L"/tolvaren/Users/");
    EXPECT_EQ(FilePathUtil::GetAppDataConfigPath(), EnvW("XDG_CONFIG_HOME") + L"/tolvaren/");
    EXPECT_EQ(FilePathUtil::GetAppDataCachePath(), EnvW("XDG_CACHE_HOME") + L"/tolvaren/Cache/");
    EXPECT_EQ(FilePathUtil::GetAppDataLogPath(), EnvW("XDG_STATE_HOME") + L"/tolvaren/Log/");
    EXPECT_EQ(FilePathUtil::GetAppDataUpgradePath(), EnvW("XDG_STATE_HOME") + L"/tolvaren/Upgrade/");
    EXPECT_EQ(FilePathUtil::GetAppDataCrashPath(), EnvW("XDG_STATE_HOME") + L"/tolvaren/Crash/");
}

// XDG values must be absolute; a relative one is ignored in favour of HOME/.local/share. EXPECT
// does not return early, so the restore always runs.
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
    // rfind(dir, 0) == 0 is a prefix test. With no slash after the prefix, the executable sits
    // directly in that folder.
    EXPECT_EQ(exe.rfind(dir, 0), 0u);
    EXPECT_EQ(exe.find(L'/', dir.size()), std::wstring::npos);
    EXPECT_EQ(FilePathUtil::GetSkinPath(), dir + L"skin/");
}

TEST(FilePath, DesktopComesFromUserDirs) {
    const std::string conf = std::getenv("XDG_CONFIG_HOME");
    {
        std::ofstream out(conf + "/user-dirs.dirs");
        // The $HOME in the quoted value is expected to be expanded. Once the file is gone, the
        // default Desktop folder is used.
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
    // Masking with 0777 keeps only the permission bits: the folders must be private to the owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(FilePathUtil::CreatePath(dir));  // exists already
    EXPECT_GT(Util::WinFile::GetHDFreeSpace(dir), 0u);
}

TEST(FilePath, CreatePathFailsBelowAFile) {
    const std::wstring file = FilePathUtil::GetAppDataPath() + L"plain";
    ASSERT_TRUE(FilePathUtil::CreatePath(FilePathUtil::GetAppDataPath()));
    std::ofstream(StringEncoding::toUtf8(file)) << "x";
    EXPECT_TRUE(Util::WinFile::IsFileExists(file));
    // A path that would need a folder under a regular file cannot be created.
    EXPECT_FALSE(FilePathUtil::CreatePath(file + L"/sub"));
}

TEST(FilePath, LogFileNameIsStableForTheRun) {
    const std::wstring a = FilePathUtil::GetAppLogFileName();
    // The name is 15 wide characters long and identical on every call within one process.
    EXPECT_EQ(a.size(), 15u);
    EXPECT_EQ(a, FilePathUtil::GetAppLogFileName());
}

TEST(Settings, UserFileOverridesAndMalformedLinesAreSkipped) {
    ASSERT_TRUE(FilePathUtil::CreatePath(FilePathUtil::GetAppDataConfigPath()));
    {
        std::ofstream out(StringEncoding::toUtf8(FilePathUtil::GetAppDataConfigPath() + L"settings.ini"));
        // The trailing space after StoreHost must be trimmed. "not a setting" has no '=' and is
        // skipped, and "12x" is no number, so GetInt keeps its default.
        out << "# comment\n[hosts]\nStoreHost = https://127.0.0.1:8443 \nnot a setting\nBtListenPort=7000\nBad=12x\n"
            << "FeedbackHost=feedback.test:8080//\nPlainHost=http://127.0.0.1/\n";
    }
    Util::Settings::Reload();
    EXPECT_EQ(Util::Settings::Get("StoreHost"), "https://127.0.0.1:8443");
    EXPECT_EQ(Util::Settings::Get("Missing", "fallback"), "fallback");
    EXPECT_EQ(Util::Settings::GetInt("BtListenPort", 6881), 7000);
    EXPECT_EQ(Util::Settings::GetInt("Bad", 5), 5);
    EXPECT_EQ(Util::Settings::GetW("StoreHost"), L"https://127.0.0.1:8443");
    // Hosts as address bases: a secure scheme when none is named, a named one
    // kept, no closing slashes.
    EXPECT_EQ(Util::Settings::GetHost("StoreHost"), "https://127.0.0.1:8443");
    // No scheme gives https, and both closing slashes of "8080//" are dropped. The named http
    // scheme of PlainHost is kept.
    EXPECT_EQ(Util::Settings::GetHost("FeedbackHost"), "https://feedback.test:8080");
    EXPECT_EQ(Util::Settings::GetHost("PlainHost"), "http://127.0.0.1");
    EXPECT_EQ(Util::Settings::GetHost("Missing"), "");
}

// Without Reload: every library has its own copy of the settings, and a copy that
// read the old file must not keep it once the file changed (a second platform's
// CA file and hosts written over the first's). Each step changes the user's file
// one way and reads it at once, well within one second of the last change.
TEST(Settings, AChangedFileIsReadAgainAtTheNextGet) {
    // "/tmp/first" and "/tmp/other" have the same length, so the first step keeps the file size
    // unchanged. It differs only by a new file taking the name.
    const std::string folder = StringEncoding::toUtf8(FilePathUtil::GetAppDataConfigPath());
    ASSERT_TRUE(FilePathUtil::CreatePath(FilePathUtil::GetAppDataConfigPath()));
    const std::string path = folder + "settings.ini";
    const auto writeInPlace = [&](const std::string& text) { std::ofstream(path, std::ios::trunc) << text; };
    const auto replace = [&](const std::string& text) {
        std::ofstream(path + ".new", std::ios::trunc) << text;
        std::filesystem::rename(path + ".new", path);
    };
    writeInPlace("CaFile=/tmp/first/ca.pem\n");
    Util::Settings::Reload();
    ASSERT_EQ(Util::Settings::Get("CaFile"), "/tmp/first/ca.pem");

    const struct {
        const char* what;
        std::function<void()> change;
        // Passed as Get's fallback, so an absent key reads as "-".
        const char* caFile;  // expected; "-" for none
    } steps[] = {
        {"replaced by a file of the same size", [&] { replace("CaFile=/tmp/other/ca.pem\n"); }, "/tmp/other/ca.pem"},
        {"written in place, longer", [&] { writeInPlace("CaFile=/tmp/second/ca.pem\n"); }, "/tmp/second/ca.pem"},
        {"key removed", [&] { writeInPlace("AccountHost=https://127.0.0.1:1\n"); }, "-"},
        {"file removed", [&] { std::filesystem::remove(path); }, "-"},
        {"file made again", [&] { writeInPlace("CaFile=/tmp/third/ca.pem\n"); }, "/tmp/third/ca.pem"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(Util::Settings::Get("CaFile", "-"), step.caFile) << step.what;
    }
    std::filesystem::remove(path);
}

}  // namespace

namespace {

// One user name and the folder name it must map to.
struct FolderNameCase {
    std::wstring user;
    std::wstring folder;
};

TEST(UserFolderName, EscapesWhatCouldLeaveOrBreakTheComponent) {
    // Only a leading dot is escaped, so "a.b." stays and ".." becomes "%2E.". '/', '\\', '%',
    // control characters, DEL and U+0085 become %XX. Space, ':', CJK and characters beyond the BMP
    // are kept.
    const FolderNameCase cases[] = {
        {L"", L"%"},
        {L".", L"%2E"},
        {L"..", L"%2E."},
        {L".hidden", L"%2Ehidden"},
        {L"a.b.", L"a.b."},
        {L"a/b", L"a%2Fb"},
        {L"..\\x", L"%2E.%5Cx"},
        {L"../../etc", L"%2E.%2F..%2Fetc"},
        {L"100%", L"100%25"},
        {L"%2F", L"%252F"},
        {L"%", L"%25"},
        {L"tab\there", L"tab%09here"},
        {std::wstring(L"nul\0x", 5), L"nul%00x"},
        {L"del\x7F\x85", L"del%7F%85"},
        {L"\u73A9\u5BB6\u4E00\u53F7", L"\u73A9\u5BB6\u4E00\u53F7"},
        {L"user name:1", L"user name:1"},
        {L"\U0001F600", L"\U0001F600"},
    };
    for (const auto& c : cases) {
        const std::wstring folder = FilePathUtil::UserFolderName(c.user);
        EXPECT_EQ(folder, c.folder) << StringEncoding::toUtf8(c.user);
        std::wstring back;
        // Each folder must map back to exactly the user it came from.
        ASSERT_TRUE(FilePathUtil::UserNameFromFolderName(folder, &back)) << StringEncoding::toUtf8(folder);
        EXPECT_EQ(back, c.user);
    }
}

TEST(UserFolderName, EveryFolderIsOneCreatableComponent) {
    const std::wstring base = FilePathUtil::GetAppDataUsersPath();
    // Seven distinct names, including "/" and the empty name. Each must give one folder that is
    // neither "." nor "..".
    for (const std::wstring user : {L"", L".", L"..", L"a/b", L"..\\x", L"/", L"\u73A9\u5BB6"}) {
        const std::wstring folder = FilePathUtil::UserFolderName(user);
        ASSERT_TRUE(FilePathUtil::CreatePath(base + folder + L"/")) << StringEncoding::toUtf8(folder);
        EXPECT_EQ(folder.find(L'/'), std::wstring::npos);
        EXPECT_NE(folder, L".");
        EXPECT_NE(folder, L"..");
    }
    // Seven names, seven folders: none landed in base itself or a shared one.
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(StringEncoding::toUtf8(base)))
        ++count;
    // The count also expects base to hold nothing but these seven folders.
    EXPECT_EQ(count, 7u);
}

TEST(UserFolderName, InverseRefusesWhatNoNameGives) {
    // Refused: cut escapes, non-hex digits and lower-case hex. "%41" is refused because it escapes
    // 'A', which is never escaped. A bare '%' is refused except as the whole name. On refusal the
    // output is left untouched.
    for (const std::wstring folder : {L"", L"%2", L"%zz", L"%2f", L"%41", L".", L"..", L"a/b", L"%%", L"x%"}) {
        std::wstring user = L"unchanged";
        EXPECT_FALSE(FilePathUtil::UserNameFromFolderName(folder, &user)) << StringEncoding::toUtf8(folder);
        EXPECT_EQ(user, L"unchanged");
    }
}

TEST(UserFolderName, LongNamesAreCutToOneComponentAndStayDistinct) {
    // 300 characters of three UTF-8 bytes each make 900 bytes, well over the 255-byte limit. b
    // differs only in its last character, so both share their first 255 bytes.
    const std::wstring a(300, L'\u73A9');
    std::wstring b = a;
    b.back() = L'\u5BB6';
    const std::wstring fa = FilePathUtil::UserFolderName(a), fb = FilePathUtil::UserFolderName(b);
    EXPECT_LE(StringEncoding::toUtf8(fa).size(), 255u);
    EXPECT_NE(fa, fb);
    EXPECT_EQ(fa, FilePathUtil::UserFolderName(a));
    // A cut folder name has no inverse; a null output pointer is accepted.
    EXPECT_FALSE(FilePathUtil::UserNameFromFolderName(fa, nullptr));
    ASSERT_TRUE(FilePathUtil::CreatePath(FilePathUtil::GetAppDataUsersPath() + fa + L"/"));
    // Escapes are never split by the cut.
    const std::wstring slashes(200, L'/');
    const std::wstring fs = FilePathUtil::UserFolderName(slashes);
    EXPECT_LE(fs.size(), 255u);
    const size_t tail = fs.rfind(L"%#");
    ASSERT_NE(tail, std::wstring::npos);
    EXPECT_EQ(tail % 3, 0u);
    // A name of exactly 255 bytes is kept whole.
    const std::wstring fits(85, L'\u73A9');
    EXPECT_EQ(FilePathUtil::UserFolderName(fits), fits);
}

}  // namespace
