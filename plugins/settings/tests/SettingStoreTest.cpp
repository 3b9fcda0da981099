// The settings service's files: the saved login in "UserConfig.xml" and each
// account's download file, their encryption and their damaged forms; and the
// plug-in loaded by the real application core.
#include "ConfigFileInfo.h"
#include "PasswordCipher.h"
#include "PluginHarness.h"
#include "SettingTestSupport.h"
#include "SettingSystem.h"
#include "SettingWndCore.h"
#include "desktop/Autostart.h"
#include "registry/RegistryStore.h"

#include <sys/stat.h>

namespace {

using namespace settingtest;
namespace fs = std::filesystem;

// Adds nothing to SettingsFixture, so each test starts with an emptied configuration folder and
// the deployment's password key written into the user settings.
class SettingStore : public SettingsFixture {};

// As the plug-in's start-up: the saved login is read first.
bool Start(CSettingWndCore& core) { return core.Config().LoadUserSetting(); }

// With no UserConfig.xml the load returns false, yet GetUserSetting still gives an empty record.
// The three download choices start true, and the download path stays empty until a download
// setting is loaded.
TEST_F(SettingStore, FreshInstallHasNoSavedLoginAndDefaultChoices) {
    CConfigFileInfo info;
    EXPECT_FALSE(info.LoadUserSetting());
    const UserSetting* s = info.GetUserSetting();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->userName.empty() && s->passWord.empty() && s->userID.empty() && s->token.empty());
    EXPECT_FALSE(s->savePassWord);
    EXPECT_FALSE(s->autoLogin);
    EXPECT_TRUE(info.downloadPath.empty());
    EXPECT_TRUE(info.loginAutoDownload && info.buyAutoDownload && info.remindFinish);
}

TEST_F(SettingStore, SavedLoginComesBackWithSecretsEncryptedAndFilesPrivate) {
    {
        // Scoped so the core is gone before the file is read. The setters have already written to
        // disk, as later tests show by reading the files while a core still lives.
        CSettingWndCore core(nullptr);
        Start(core);
        core.SetLoginUserInfo(L"玩家one", L"s3cret-密码", true, true);
        // The first argument comes back as userID, and the last three are joined into the token as
        // "a#|#b#|#c".
        core.SetTokenAndUserid(L"uid-42", L"玩家one", L"a", L"b", L"c");
    }
    const std::string file = ReadFile(ConfigFolder() / "UserConfig.xml");
    EXPECT_NE(file.find("userName=\"玩家one\""), std::string::npos) << file;
    // Each secret is looked for as plain text; finding it anywhere in the file fails the test.
    EXPECT_EQ(file.find("s3cret"), std::string::npos) << "the password is never stored in the clear";
    EXPECT_EQ(file.find("a#|#b#|#c"), std::string::npos) << "the token is encrypted like the password";
    // The element order in the file is fixed: SavePassWord, AutoLogin, PassWord, UserID, Token.
    EXPECT_LT(file.find("<SavePassWord>"), file.find("<AutoLogin>"));
    EXPECT_LT(file.find("<AutoLogin>"), file.find("<PassWord>"));
    EXPECT_LT(file.find("<PassWord>"), file.find("<UserID>"));
    EXPECT_LT(file.find("<UserID>"), file.find("<Token>"));
    // Both the login file and the account's download file, which is named after the user, must be
    // readable and writable by the owner only.
    for (const char* name : {"UserConfig.xml", "玩家one.xml"}) {
        struct stat st {};
        ASSERT_EQ(::stat((ConfigFolder() / name).c_str(), &st), 0) << name;
        // Masking with 0777 keeps only the permission bits and drops the file-type bits from
        // st_mode.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }

    // A separate CConfigFileInfo proves the round trip through the file, with the secrets
    // decrypted under the same key.
    CConfigFileInfo again;
    ASSERT_TRUE(again.LoadUserSetting());
    const UserSetting& s = *again.GetUserSetting();
    EXPECT_EQ(s.userName, L"玩家one");
    EXPECT_EQ(s.passWord, L"s3cret-密码");
    EXPECT_EQ(s.userID, L"uid-42");
    EXPECT_EQ(s.token, L"a#|#b#|#c");
    EXPECT_TRUE(s.savePassWord);
    EXPECT_TRUE(s.autoLogin);
}

// With or without automatic login (which then goes by the saved token).
TEST_F(SettingStore, PasswordNotChosenForSavingNeverReachesTheFile) {
    // Each pass writes an empty PassWord element and reloads it empty, while autoLogin is still
    // stored as given.
    for (const bool autoLogin : {false, true}) {
        SCOPED_TRACE(autoLogin ? "automatic login" : "no automatic login");
        {
            CSettingWndCore core(nullptr);
            Start(core);
            core.SetLoginUserInfo(L"bob", L"hunter2", false, autoLogin);
            // The core also drops the password from memory, not only from the file.
            EXPECT_TRUE(core.GetUserSetting()->passWord.empty()) << "not kept for the login window either";
        }
        const std::string file = ReadFile(ConfigFolder() / "UserConfig.xml");
        EXPECT_NE(file.find("<PassWord></PassWord>"), std::string::npos) << file;
        CConfigFileInfo again;
        ASSERT_TRUE(again.LoadUserSetting());
        EXPECT_TRUE(again.GetUserSetting()->passWord.empty());
        EXPECT_FALSE(again.GetUserSetting()->savePassWord);
        EXPECT_EQ(again.GetUserSetting()->autoLogin, autoLogin);
    }
}

TEST_F(SettingStore, SecretsWrittenWithAnotherKeyReadAsEmpty) {
    {
        CSettingWndCore core(nullptr);
        Start(core);
        core.SetLoginUserInfo(L"bob", L"hunter2", true, true);
        core.SetTokenAndUserid(L"7", L"bob", L"a", L"b", L"c");
    }
    // The key is changed under a file that is already written. The user name, stored in the clear,
    // still reads back, but the password and token fail to decrypt and come back empty rather than
    // as bytes.
    tvrtest::WriteUserSettings("PasswordKey=AnotherKey16chars\n");
    CConfigFileInfo again;
    ASSERT_TRUE(again.LoadUserSetting());
    EXPECT_EQ(again.GetUserSetting()->userName, L"bob");
    EXPECT_TRUE(again.GetUserSetting()->passWord.empty());
    EXPECT_TRUE(again.GetUserSetting()->token.empty());

    // Without a usable key nothing secret is stored at all.
    tvrtest::WriteUserSettings("PasswordKey=short\n");
    // With the short key both directions give an empty string, so neither plain text nor
    // undecryptable input passes through.
    EXPECT_TRUE(TvrSettingWnd::EncryptSecret("hunter2").empty());
    EXPECT_TRUE(TvrSettingWnd::DecryptSecret("garbage").empty());
}

// SetIsAutoLogin rewrites only the auto-login flag. The save-password choice and the stored
// password stay as the last SetLoginUserInfo left them, in both directions.
TEST_F(SettingStore, AutoLoginKeepsTheSavePasswordChoice) {
    CSettingWndCore core(nullptr);
    Start(core);
    core.SetLoginUserInfo(L"bob", L"hunter2", false, false);
    // Written at once: a new CConfigFileInfo sees the change while this core still lives.
    core.SetIsAutoLogin(true);
    CConfigFileInfo again;
    ASSERT_TRUE(again.LoadUserSetting());
    EXPECT_TRUE(again.GetUserSetting()->autoLogin);
    EXPECT_FALSE(again.GetUserSetting()->savePassWord) << "automatic login goes by the saved token";
    EXPECT_TRUE(again.GetUserSetting()->passWord.empty());

    core.SetLoginUserInfo(L"bob", L"hunter2", true, true);
    core.SetIsAutoLogin(false);
    CConfigFileInfo third;
    ASSERT_TRUE(third.LoadUserSetting());
    EXPECT_FALSE(third.GetUserSetting()->autoLogin);
    EXPECT_TRUE(third.GetUserSetting()->savePassWord);
    EXPECT_EQ(third.GetUserSetting()->passWord, L"hunter2");
}

// With no saved account there is no user to write, so no UserConfig.xml appears.
TEST_F(SettingStore, AutoLoginWithoutSavedAccountWritesNothing) {
    CSettingWndCore core(nullptr);
    EXPECT_FALSE(core.Config().LoadUserSetting());
    core.SetIsAutoLogin(false);
    EXPECT_FALSE(fs::exists(ConfigFolder() / "UserConfig.xml"));
}

// A user with no download file gets the default folder and all three choices true, and these are
// written to "<user>.xml".
TEST_F(SettingStore, FirstLoginWritesTheDefaultDownloadSettings) {
    CSettingWndCore core(nullptr);
    Start(core);
    core.SetLoginUserInfo(L"alice", L"pw", true, false);
    // With no installer value, the default is $HOME/Games/Tolvaren/, with its trailing slash.
    const std::wstring expected = Util::StringEncoding::fromUtf8(std::getenv("HOME")) + L"/Games/Tolvaren/";
    EXPECT_EQ(core.GetDownloadPath(), expected);
    EXPECT_TRUE(core.IsLoginAutoDownload() && core.IsBuyAutoDownload() && core.IsRemindFinish());
    const std::string file = ReadFile(ConfigFolder() / "alice.xml");
    EXPECT_NE(file.find("<download userName=\"alice\">"), std::string::npos) << file;
    EXPECT_NE(file.find("<LoginAutoDownload>1</LoginAutoDownload>"), std::string::npos);
    // The download file keeps its element order too.
    EXPECT_LT(file.find("<DownloadPath>"), file.find("<LoginAutoDownload>"));
    EXPECT_LT(file.find("<BuyAutoDownload>"), file.find("<RemindFinish>"));

    // Changes are kept and come back at the next login.
    core.SetDownloadPath(L"/srv/games/");
    // Each setter saves to alice.xml straight away, before any second core exists.
    core.SetBuyAutoDownload(false);
    // A second core stands for the next start; logging in as alice loads her file again.
    CSettingWndCore next(nullptr);
    Start(next);
    next.SetLoginUserInfo(L"alice", L"pw", true, false);
    EXPECT_EQ(next.GetDownloadPath(), L"/srv/games/");
    EXPECT_FALSE(next.IsBuyAutoDownload());
    EXPECT_TRUE(next.IsRemindFinish());
}

// In one core, logging in as another user overwrites UserConfig.xml with that user only. Each
// user's download file stays, and the in-memory choices reload from the new user's file, so bob
// gets the defaults.
TEST_F(SettingStore, AnotherUserReplacesTheSavedLoginAndKeepsEachDownloadFile) {
    CSettingWndCore core(nullptr);
    Start(core);
    core.SetLoginUserInfo(L"alice", L"pw1", true, false);
    core.SetRemindFinish(false);
    core.SetLoginUserInfo(L"bob", L"pw2", true, false);
    EXPECT_TRUE(core.IsRemindFinish()) << "bob's own settings, not alice's";
    const std::string users = ReadFile(ConfigFolder() / "UserConfig.xml");
    EXPECT_EQ(users.find("alice"), std::string::npos) << users;
    EXPECT_NE(users.find("userName=\"bob\""), std::string::npos);
    EXPECT_TRUE(fs::exists(ConfigFolder() / "alice.xml"));
    EXPECT_TRUE(fs::exists(ConfigFolder() / "bob.xml"));
    EXPECT_NE(ReadFile(ConfigFolder() / "alice.xml").find("<RemindFinish>0</RemindFinish>"), std::string::npos);
}

TEST_F(SettingStore, AccountNamesThatAreNoPlainFileNameKeepNoDownloadFile) {
    // Empty, dot entries, either separator, a drive colon and a traversal are each refused as a
    // file name.
    for (const char* account : {"", ".", "..", "a/b", "a\\b", "c:d", "../../etc/x"}) {
        SCOPED_TRACE(account);
        CConfigFileInfo info;
        // The load returns false but still fills in the defaults, and the save also refuses, so
        // nothing is written inside or outside the folder.
        EXPECT_FALSE(info.LoadDownloadSetting(account));
        EXPECT_FALSE(info.downloadPath.empty()) << "the default folder stands in memory";
        EXPECT_TRUE(info.loginAutoDownload && info.buyAutoDownload && info.remindFinish);
        EXPECT_FALSE(info.SaveDownloadSetting());
    }
    std::vector<std::string> files;
    // The config folder's parent is searched recursively, so a file that a traversal wrote beside
    // the folder is caught as well.
    for (const auto& e : fs::recursive_directory_iterator(ConfigFolder().parent_path()))
        if (e.path().extension() == ".xml") files.push_back(e.path().string());
    // gtest evaluates the streamed message only on failure, so front() runs only when the vector
    // has an entry.
    EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(SettingStore, DamagedUserFileIsKeptAsideAndReplaced) {
    fs::create_directories(ConfigFolder());
    // The XML is cut off inside an element, so the parse fails and Start returns false.
    std::ofstream(ConfigFolder() / "UserConfig.xml") << "<users><user userName=\"x\"><PassWord>";
    CSettingWndCore core(nullptr);
    EXPECT_FALSE(Start(core));
    // The next login writes a new file. The damaged one must survive under a name starting with
    // "UserConfig.xml." and ending in ".bad", with its bytes unchanged.
    core.SetLoginUserInfo(L"carol", L"pw", true, false);
    bool keptAside = false;
    for (const auto& e : fs::directory_iterator(ConfigFolder()))
        if (e.path().filename().string().rfind("UserConfig.xml.", 0) == 0 && e.path().extension() == ".bad") {
            keptAside = ReadFile(e.path()) == "<users><user userName=\"x\"><PassWord>";
        }
    EXPECT_TRUE(keptAside);
    CConfigFileInfo again;
    ASSERT_TRUE(again.LoadUserSetting());
    EXPECT_EQ(again.GetUserSetting()->userName, L"carol");
}

// The plug-in as the host loads it.
class SettingPlugin : public SettingsFixture {};

// The first load, with no saved login, reports exactly one action, "client_log/ins". After a login
// is saved, a fresh harness reports none and restores the user.
TEST_F(SettingPlugin, FreshInstallReportsTheFirstStartOnce) {
    {
        // Scoped so the harness destructor shuts the core down and unloads the plug-in before the
        // second load.
        plugintest::CoreHarness harness;
        ASSERT_EQ(harness.error(), "");
        ASSERT_EQ(harness.LoadPlugin("libTvrSettingWnd.so"), 0);
        // Query returns void*, so the cast relies on the service registered under kServiceName
        // being an ISettingWnd.
        auto* service = static_cast<ISettingWnd*>(harness.Query(TvrSettingWnd::kServiceName));
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(harness.reqCore.actions, std::vector<std::string>{"client_log/ins"});
        ASSERT_NE(service->GetUserSetting(), nullptr);
        EXPECT_TRUE(service->GetUserSetting()->userName.empty());
        service->SetLoginUserInfo(L"dave", L"pw", true, true);
    }
    plugintest::CoreHarness harness;
    ASSERT_EQ(harness.LoadPlugin("libTvrSettingWnd.so"), 0);
    auto* service = static_cast<ISettingWnd*>(harness.Query(TvrSettingWnd::kServiceName));
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(harness.reqCore.actions.empty()) << "a saved login: no first start";
    EXPECT_EQ(service->GetUserSetting()->userName, L"dave");
    // The password comes back because the save-password choice was true.
    EXPECT_EQ(service->GetUserSetting()->passWord, L"pw");
}

}  // namespace

namespace {

using namespace settingtest;
namespace fs = std::filesystem;

// Uninstall key whose GameInstallPath value DefaultDownloadFolder reads, as the tests below show.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tolvaren";

// The key is deleted before and after each test so an installer value never leaks into another
// test.
class DefaultFolder : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        Platform::RegistryStore().DeleteKey(Platform::RegistryRoot::LocalMachine, kUninstall);
    }
    void TearDown() override { Platform::RegistryStore().DeleteKey(Platform::RegistryRoot::LocalMachine, kUninstall); }
};

// Cases: a missing key or an empty value gives the home default. A value gets one trailing slash,
// and a value that already ends in a slash is kept as it is, for both string types.
TEST_F(DefaultFolder, ComesFromTheInstallersValueElseTheInstallersDefault) {
    const std::wstring home = Util::StringEncoding::fromUtf8(std::getenv("HOME"));
    struct Case {
        const char* what;
        std::optional<std::wstring> value;
        Platform::RegistryValueType type;
        std::wstring folder;
    };
    const Case cases[] = {
        {"no key", std::nullopt, Platform::RegistryValueType::String, home + L"/Games/Tolvaren/"},
        {"value", L"/srv/my games", Platform::RegistryValueType::String, L"/srv/my games/"},
        {"value with its slash", L"/srv/g/", Platform::RegistryValueType::ExpandString, L"/srv/g/"},
        {"empty value", L"", Platform::RegistryValueType::String, home + L"/Games/Tolvaren/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::RegistryStore registry;
        // Deleted for each case so the previous case's value does not carry over.
        registry.DeleteKey(Platform::RegistryRoot::LocalMachine, kUninstall);
        if (c.value)
            ASSERT_TRUE(registry.WriteString(Platform::RegistryRoot::LocalMachine, kUninstall, L"GameInstallPath",
                                             *c.value, c.type));
        EXPECT_EQ(TvrSettingWnd::DefaultDownloadFolder(), c.folder);
    }
    // A dword is no folder.
    Platform::RegistryStore registry;
    registry.DeleteKey(Platform::RegistryRoot::LocalMachine, kUninstall);
    // A DWORD under the same name is ignored, and the result falls back to the home default.
    ASSERT_TRUE(registry.WriteDword(Platform::RegistryRoot::LocalMachine, kUninstall, L"GameInstallPath", 7));
    EXPECT_EQ(TvrSettingWnd::DefaultDownloadFolder(), home + L"/Games/Tolvaren/");
}

// The first login copies the installer's folder, with a slash added, into the new download file.
TEST_F(DefaultFolder, FirstLoginTakesTheInstallersFolder) {
    ASSERT_TRUE(Platform::RegistryStore().WriteString(Platform::RegistryRoot::LocalMachine, kUninstall,
                                                      L"GameInstallPath", L"/opt/games"));
    CSettingWndCore core(nullptr);
    core.Config().LoadUserSetting();
    core.SetLoginUserInfo(L"henry", L"pw", false, false);
    EXPECT_EQ(core.GetDownloadPath(), L"/opt/games/");
    EXPECT_NE(ReadFile(ConfigFolder() / "henry.xml").find("<DownloadPath>/opt/games/</DownloadPath>"),
              std::string::npos);
}

// Removing the entry after each test keeps one test's autostart entry from reaching the next.
class AutoStart : public SettingsFixture {
protected:
    void TearDown() override { Platform::Autostart::Disable(); }
};

TEST_F(AutoStart, OnOffAndQueryForTheRunningProgramAndAnAwkwardPath) {
    const std::wstring awkward = L"/opt/Tol varen \"beta\"/bin/TVR";
    for (const std::wstring& program : {Util::FilePathUtil::GetExePath(), awkward}) {
        SCOPED_TRACE(Util::StringEncoding::toUtf8(program));
        // As used here, a third argument of true asks whether the entry is enabled for that
        // program. A false one enables or disables it and returns whether that worked.
        EXPECT_FALSE(TvrSettingWnd::SetAutoStartFor(program, false, true));
        EXPECT_TRUE(TvrSettingWnd::SetAutoStartFor(program, true, false));
        EXPECT_TRUE(fs::exists(Util::StringEncoding::toUtf8(Platform::Autostart::EntryPath())));
        EXPECT_TRUE(TvrSettingWnd::SetAutoStartFor(program, false, true));
        // Paths are case-sensitive here, and another program is another entry.
        std::wstring upper = program;
        // Flips the last character between 'R' and 'r', giving the same path in a different case.
        upper.back() = upper.back() == L'R' ? L'r' : L'R';
        EXPECT_FALSE(TvrSettingWnd::SetAutoStartFor(upper, false, true));
        // One extra character makes a different program, which must not match.
        EXPECT_FALSE(TvrSettingWnd::SetAutoStartFor(program + L"x", false, true));
        EXPECT_TRUE(TvrSettingWnd::SetAutoStartFor(program, false, false));
        EXPECT_FALSE(TvrSettingWnd::SetAutoStartFor(program, false, true));
    }
    // The entry lives at $XDG_CONFIG_HOME/autostart/tolvaren.desktop.
    const std::string entry = (fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "tolvaren.desktop").string();
    EXPECT_EQ(Util::StringEncoding::toUtf8(Platform::Autostart::EntryPath()), entry);
    // The running program: the query the settings window makes.
    EXPECT_TRUE(TvrSettingWnd::SetAutoStart(true, false));
    EXPECT_TRUE(TvrSettingWnd::SetAutoStart(false, true));
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("-autorun"), std::string::npos) << text;
}

}  // namespace
