#pragma once
// The settings service, registered by the settings plug-in as
// "call_tvrsettingwnd": the saved login (name, password, token, choices), the
// download settings of the signed-in account and the settings window.
//
// Thread contract: every operation runs on the user-interface thread. The
// object and the record it hands out are owned by the plug-in and valid until
// it is unloaded.
#include "duilib/UIDefs.h"

#include <string>

// The saved login. Belongs to the settings service; callers only read it.
struct UserSetting {
    std::wstring userName;  // the account name the user typed
    std::wstring passWord;  // plain text here; encrypted in the file only
    std::wstring userID;    // the user id the platform gave at login
    std::wstring token;     // three parts joined by "#|#"; empty when none
    bool savePassWord = false;
    bool autoLogin = false;
};

class ISettingWnd {
public:
    // Creates the settings window owned by the parent, centres it and shows it
    // modally; false when the modal loop ends.
    virtual bool ShowSetting(DuiLib::HWND parent) = 0;
    // Closes the settings window with code 1 when it exists.
    virtual void CloseSetting() = 0;
    // Never null.
    virtual UserSetting* GetUserSetting() = 0;
    // A copy of the download folder; may be empty.
    virtual std::wstring GetDownloadPath() = 0;
    virtual bool IsLoginAutoDownload() = 0;
    virtual bool IsBuyAutoDownload() = 0;
    virtual bool IsRemindFinish() = 0;
    // Saves the login of the signed-in user, then loads that user's download
    // settings.
    virtual void SetLoginUserInfo(const std::wstring& userName, const std::wstring& passWord,
                                  bool savePassWord, bool autoLogin) = 0;
    // Saves the user id and the token made of the three parts (the user name
    // is not used).
    virtual void SetTokenAndUserid(const std::wstring& userId, const std::wstring& userName,
                                   const std::wstring& token1, const std::wstring& token2,
                                   const std::wstring& token3) = 0;

protected:
    ~ISettingWnd() = default;
};

namespace TvrSettingWnd {
inline constexpr const wchar_t* kServiceName = L"call_tvrsettingwnd";
// Separator of the three parts of a saved login token.
inline constexpr const wchar_t* kTokenSeparator = L"#|#";
}  // namespace TvrSettingWnd
