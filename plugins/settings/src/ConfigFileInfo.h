#pragma once
// CConfigFileInfo: the two settings files of the settings service in the
// user's configuration folder, "UserConfig.xml" (the one saved login) and
// "<account>.xml" (that account's download settings), and what they hold in
// memory. The password and the token are stored encrypted; files are written
// to a temporary file and renamed, mode 0600.
// User-interface thread only; no lock.
#include "ISettingWnd.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

class IConfPersistent;

class CConfigFileInfo {
public:
    CConfigFileInfo();
    ~CConfigFileInfo();

    // Reads the saved login; false when there is none (a fresh install).
    bool LoadUserSetting();
    bool SaveUserSetting();
    // Stores the four values (user id and token stay) and saves; the password
    // only when savePassWord is set (the record keeps an empty one otherwise).
    void SetLoginUserInfo(const std::wstring& userName, const std::wstring& passWord, bool savePassWord,
                          bool autoLogin);
    // token := the parts joined by "#|#", userID := userId; saves.
    void SetTokenAndUserid(const std::wstring& userId, const std::wstring& part1, const std::wstring& part2,
                           const std::wstring& part3);
    // Switches to the account's download file (UTF-8 account name). A name
    // that is not one plain file name leaves no download store and the defaults
    // in memory (false). A first login writes the defaults.
    bool LoadDownloadSetting(const std::string& accountUtf8);
    bool SaveDownloadSetting();

    UserSetting* GetUserSetting() { return m_userSetting.get(); }
    std::wstring downloadPath;
    bool loginAutoDownload = true;
    bool buyAutoDownload = true;
    bool remindFinish = true;

private:
    boost::shared_ptr<IConfPersistent> m_userConfig;
    boost::shared_ptr<IConfPersistent> m_settingConfig;
    std::unique_ptr<UserSetting> m_userSetting;
};
