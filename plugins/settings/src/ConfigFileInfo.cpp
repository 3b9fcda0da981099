/*
 * Keeps the saved login and the current account's download settings in memory, and mirrors each
 * into an XML store in the configuration folder. LoadUserSetting opens the "UserConfig" store and
 * fills the UserSetting record, decrypting the password and token. The Set methods change that
 * record and call SaveUserSetting, which rewrites the single "user" node. LoadDownloadSetting
 * opens a store named after the account and either fills the public download fields or writes
 * defaults on a first login. SaveDownloadSetting rewrites that store's "download" node and tags it
 * with the user record's name, so the record must name the account before a first-login load.
 */
#include "ConfigFileInfo.h"

#include "PasswordCipher.h"
#include "SettingSystem.h"
#include "host/XMLConfPersisImpl.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

using Util::StringEncoding;

namespace {

constexpr const char* kLog = "TvrSettingWnd";

std::string U8(const std::wstring& s) { return StringEncoding::toUtf8(s); }
// A null pointer becomes an empty wide string, so a missing text converts without a special case.
std::wstring W(const char* s) { return StringEncoding::fromUtf8(s ? s : ""); }

// The configuration folder, created when missing; empty when there is none.
std::string ConfigFolder() {
    const std::wstring folder = Util::FilePathUtil::GetAppDataConfigPath();
    // A missing path and a failed creation both yield empty, which every loader treats as having
    // no store and answers with false.
    if (folder.empty() || !Util::FilePathUtil::CreatePath(folder)) return {};
    return U8(folder);
}

// The account name becomes a file name only as one plain component.
bool IsPlainFileName(const std::string& name) {
    // For example, "alice" passes, while "..", "a/b", "..\\x" and "c:x" are rejected because each
    // could name a file outside the configuration folder.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

// The attribute of the first element, or of its next sibling when the first
// lacks it (once), as older files were written.
std::string AccountAttribute(IConfPersistent& child) {
    const char* name = child.GetAttribute("", "userName", nullptr);
    // Only one sibling is tried; when neither element holds the attribute, the result is an empty
    // string.
    if (!name && child.NextSibling()) name = child.GetAttribute("", "userName", nullptr);
    return name ? name : "";
}

}  // namespace

CConfigFileInfo::CConfigFileInfo() : m_userSetting(std::make_unique<UserSetting>()) {}

CConfigFileInfo::~CConfigFileInfo() = default;

bool CConfigFileInfo::LoadUserSetting() {
    const std::string folder = ConfigFolder();
    if (folder.empty()) return false;
    // The store is kept even when it has no "user" node, so a later SaveUserSetting can write the
    // first login into it. Without a folder, the method returns before this line and m_userConfig
    // stays as it was.
    m_userConfig = XMLConfPersisImpl::Create(folder.c_str(), "", "UserConfig", "users");
    boost::shared_ptr<IConfPersistent> user = m_userConfig->GetChildConf("user", nullptr, nullptr, false);
    // With no "user" node (a fresh install), the in-memory record keeps whatever it held and false
    // is returned.
    if (!user) return false;
    UserSetting& s = *m_userSetting;
    s.userName = W(AccountAttribute(*user).c_str());
    s.savePassWord = user->GetBool("SavePassWord", false);
    s.autoLogin = user->GetBool("AutoLogin", false);
    s.userID = W(user->GetText("UserID", ""));
    // A stored secret that is empty, does not decrypt, or is read without a usable key comes back
    // as an empty string.
    s.passWord = W(TvrSettingWnd::DecryptSecret(user->GetText("PassWord", "")).c_str());
    s.token = W(TvrSettingWnd::DecryptSecret(user->GetText("Token", "")).c_str());
    return true;
}

bool CConfigFileInfo::SaveUserSetting() {
    if (!m_userConfig || !m_userSetting) {
        TVR_LOG_ERR(kLog) << "CConfigFileInfo::SaveUserSetting | m_pUserConfig is null.";
        return false;
    }
    const UserSetting& s = *m_userSetting;
    // Removing every "user" node before creating one leaves exactly one login record in the file,
    // whatever the file held before.
    m_userConfig->RemoveNodes("user", nullptr, nullptr);
    const std::string account = U8(s.userName);
    boost::shared_ptr<IConfPersistent> user = m_userConfig->GetChildConf("user", "userName", account.c_str(), true);
    if (!user) return false;
    user->SetBool("SavePassWord", s.savePassWord);
    user->SetBool("AutoLogin", s.autoLogin);
    // A password the user chose not to save never reaches the file.
    const std::string password = s.savePassWord ? TvrSettingWnd::EncryptSecret(U8(s.passWord)) : std::string();
    user->SetText("PassWord", password.c_str(), false);
    user->SetText("UserID", U8(s.userID).c_str(), false);
    // The token is saved whether or not the password is. Without a usable key EncryptSecret yields
    // empty text, so the token is then stored empty.
    user->SetText("Token", TvrSettingWnd::EncryptSecret(U8(s.token)).c_str(), false);
    // Save reports success as zero.
    return m_userConfig->Save() == 0;
}

void CConfigFileInfo::SetLoginUserInfo(const std::wstring& userName, const std::wstring& passWord, bool savePassWord,
                                       bool autoLogin) {
    if (!m_userSetting) {
        TVR_LOG_ERR(kLog) << "CConfigFileInfo::SetLoginUserInfo | m_pUserSetting is null.";
        return;
    }
    m_userSetting->userName = userName;
    // A password the user chose not to save is not kept here either: every
    // reader of the record (the login window, the automatic login) would use it.
    m_userSetting->passWord = savePassWord ? passWord : std::wstring();
    m_userSetting->savePassWord = savePassWord;
    m_userSetting->autoLogin = autoLogin;
    // The save's result is dropped, so the in-memory record holds the new values even when the
    // file was not written.
    SaveUserSetting();
}

void CConfigFileInfo::SetTokenAndUserid(const std::wstring& userId, const std::wstring& part1,
                                        const std::wstring& part2, const std::wstring& part3) {
    if (!m_userSetting) {
        TVR_LOG_ERR(kLog) << "CConfigFileInfo::SetTokenAndUserid | m_pUserSetting is null.";
        return;
    }
    const std::wstring sep = TvrSettingWnd::kTokenSeparator;
    // For parts "a", "b" and "c" this gives "a", sep, "b", sep, "c". An empty part still leaves
    // both of its separators in place.
    m_userSetting->token = part1 + sep + part2 + sep + part3;
    m_userSetting->userID = userId;
    SaveUserSetting();
}

bool CConfigFileInfo::LoadDownloadSetting(const std::string& accountUtf8) {
    const std::string folder = ConfigFolder();
    if (folder.empty()) return false;
    // Checking the name before Create keeps the account from naming a file outside the
    // configuration folder. The store is dropped, so a later SaveDownloadSetting logs and fails
    // instead of writing into the previous account's file.
    if (!IsPlainFileName(accountUtf8)) {
        TVR_LOG_ERR(kLog) << "CConfigFileInfo::LoadDownloadSetting | the account name is no plain file name; "
                             "download settings are not kept.";
        m_settingConfig.reset();
        downloadPath = TvrSettingWnd::DefaultDownloadFolder();
        loginAutoDownload = buyAutoDownload = remindFinish = true;
        return false;
    }
    // The store is named after the account, so each account has its own file and a new account
    // switches files.
    m_settingConfig = XMLConfPersisImpl::Create(folder.c_str(), "", accountUtf8.c_str(), "setting");
    boost::shared_ptr<IConfPersistent> download = m_settingConfig->GetChildConf("download", nullptr, nullptr, false);
    if (download) {
        AccountAttribute(*download);  // read as the file was written; not used further
        downloadPath = W(download->GetText("DownloadPath", ""));
        loginAutoDownload = download->GetBool("LoginAutoDownload", false);
        buyAutoDownload = download->GetBool("BuyAutoDownload", false);
        // A value missing from an existing node reads as an empty path or false, not as the
        // first-login defaults below.
        remindFinish = download->GetBool("RemindFinish", false);
        return true;
    }
    // This user's first login on this machine.
    downloadPath = TvrSettingWnd::DefaultDownloadFolder();
    loginAutoDownload = buyAutoDownload = remindFinish = true;
    // The result reflects this first save. SaveDownloadSetting reads the user record's name, which
    // is why the login must be stored before this load.
    return SaveDownloadSetting();
}

bool CConfigFileInfo::SaveDownloadSetting() {
    if (!m_settingConfig) {
        TVR_LOG_ERR(kLog) << "CConfigFileInfo::SaveDownloadSetting | m_pSettingConfig is null.";
        return false;
    }
    if (!m_userSetting) {
        TVR_LOG_ERR(kLog) << "CConfigFileInfo::SaveDownloadSetting | m_pUserSetting is null.";
        return false;
    }
    // As with the login file, removing before creating keeps a single "download" node.
    m_settingConfig->RemoveNodes("download", nullptr, nullptr);
    boost::shared_ptr<IConfPersistent> download =
        m_settingConfig->GetChildConf("download", "userName", U8(m_userSetting->userName).c_str(), true);
    if (!download) return false;
    download->SetText("DownloadPath", U8(downloadPath).c_str(), false);
    download->SetBool("LoginAutoDownload", loginAutoDownload);
    download->SetBool("BuyAutoDownload", buyAutoDownload);
    download->SetBool("RemindFinish", remindFinish);
    return m_settingConfig->Save() == 0;
}
