#pragma once
// CSettingWndCore: the settings service "call_tvrsettingwnd". It owns the
// settings files (CConfigFileInfo) and the settings window while it is shown.
// User-interface thread only; no lock.
#include "ConfigFileInfo.h"
#include "IAppCore.h"
#include "ISettingWnd.h"

class CSettingFrameWnd;

class CSettingWndCore : public ISettingWnd {
public:
    explicit CSettingWndCore(IAPP_interface::IAppCore* core);
    virtual ~CSettingWndCore();

    bool ShowSetting(DuiLib::HWND parent) override;
    void CloseSetting() override;
    UserSetting* GetUserSetting() override;
    std::wstring GetDownloadPath() override;
    bool IsLoginAutoDownload() override;
    bool IsBuyAutoDownload() override;
    bool IsRemindFinish() override;
    void SetLoginUserInfo(const std::wstring& userName, const std::wstring& passWord, bool savePassWord,
                          bool autoLogin) override;
    void SetTokenAndUserid(const std::wstring& userId, const std::wstring& userName, const std::wstring& token1,
                           const std::wstring& token2, const std::wstring& token3) override;

    // The settings window's changes.
    void SetIsAutoLogin(bool autoLogin);
    void SetDownloadPath(const std::wstring& path);
    void SetLoginAutoDownload(bool on);
    void SetBuyAutoDownload(bool on);
    void SetRemindFinish(bool on);
    bool SetAutoStart(bool enable, bool query);

    CConfigFileInfo& Config() { return m_config; }
    IAPP_interface::IAppCore* GetCore() const { return m_core; }
    // The window currently shown (null when none).
    CSettingFrameWnd* GetSettingWnd() const { return m_pSettingWnd; }
    // The window tells the core that it is gone.
    void OnSettingWndDestroyed(CSettingFrameWnd* wnd);

private:
    IAPP_interface::IAppCore* m_core;
    CConfigFileInfo m_config;
    CSettingFrameWnd* m_pSettingWnd = nullptr;
};
