/*
 * Implements the settings service on top of one CConfigFileInfo. The getters read its in-memory
 * fields, and each setter changes one field and saves the matching store at once. It also opens
 * the settings window and keeps a raw pointer to it. The window clears that pointer through
 * OnSettingWndDestroyed when it goes, and the destructor detaches a still-open window so it stops
 * calling back.
 */
#include "SettingWndCore.h"

#include "SettingFrameWnd.h"
#include "SettingSystem.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

namespace {
constexpr const char* kLog = "TvrSettingWnd";
}

CSettingWndCore::CSettingWndCore(IAPP_interface::IAppCore* core) : m_core(core) {}

CSettingWndCore::~CSettingWndCore() {
    // Without this, an open window would go on calling a destroyed service.
    if (m_pSettingWnd) m_pSettingWnd->DetachCore();
}

bool CSettingWndCore::ShowSetting(DuiLib::HWND parent) {
    // A request made while a window is open is refused.
    if (m_pSettingWnd) return false;  // one settings window at a time
    auto* wnd = new CSettingFrameWnd(this);
    m_pSettingWnd = wnd;
    if (!wnd->CreateWithShadow(parent, L"", kSettingFrameExStyle)) {
        // A refused creation leaves the object to us.
        m_pSettingWnd = nullptr;
        delete wnd;
        DuiLib::MessageBox(parent, L"Load XML error!", L"Error", DuiLib::MB_OK);
        return false;
    }
    wnd->CenterWindow();
    wnd->ShowModal();
    return false;
}

void CSettingWndCore::CloseSetting() {
    // Uses the same Close(1) path as the window's own close button and Escape key.
    if (m_pSettingWnd) m_pSettingWnd->Close(1);
}

UserSetting* CSettingWndCore::GetUserSetting() { return m_config.GetUserSetting(); }
std::wstring CSettingWndCore::GetDownloadPath() { return m_config.downloadPath; }
bool CSettingWndCore::IsLoginAutoDownload() { return m_config.loginAutoDownload; }
bool CSettingWndCore::IsBuyAutoDownload() { return m_config.buyAutoDownload; }
bool CSettingWndCore::IsRemindFinish() { return m_config.remindFinish; }

void CSettingWndCore::SetLoginUserInfo(const std::wstring& userName, const std::wstring& passWord,
                                       bool savePassWord, bool autoLogin) {
    m_config.SetLoginUserInfo(userName, passWord, savePassWord, autoLogin);
    // The login is stored first. A first-login LoadDownloadSetting writes the defaults tagged with
    // the user record's name, which must already be this account's.
    m_config.LoadDownloadSetting(Util::StringEncoding::toUtf8(userName));
}

void CSettingWndCore::SetTokenAndUserid(const std::wstring& userId, const std::wstring&, const std::wstring& token1,
                                        const std::wstring& token2, const std::wstring& token3) {
    m_config.SetTokenAndUserid(userId, token1, token2, token3);
}

void CSettingWndCore::SetIsAutoLogin(bool autoLogin) {
    UserSetting* s = m_config.GetUserSetting();
    // With no saved account there is nothing to change.
    if (!s || s->userName.empty()) {
        TVR_LOG_ERR(kLog) << "CSettingWndCore::SetIsAutoLogin | pUserSetting is null.";
        return;
    }
    // The save-password choice stays the user's: automatic login without a
    // saved password goes by the saved token.
    SetLoginUserInfo(s->userName, s->passWord, s->savePassWord, autoLogin);
}

void CSettingWndCore::SetDownloadPath(const std::wstring& path) {
    m_config.downloadPath = path;
    // When the account has no download store, the save logs and fails, but the new value stays in
    // memory and the getters return it.
    m_config.SaveDownloadSetting();
}

void CSettingWndCore::SetLoginAutoDownload(bool on) {
    m_config.loginAutoDownload = on;
    m_config.SaveDownloadSetting();
}

void CSettingWndCore::SetBuyAutoDownload(bool on) {
    m_config.buyAutoDownload = on;
    m_config.SaveDownloadSetting();
}

void CSettingWndCore::SetRemindFinish(bool on) {
    m_config.remindFinish = on;
    m_config.SaveDownloadSetting();
}

bool CSettingWndCore::SetAutoStart(bool enable, bool query) { return TvrSettingWnd::SetAutoStart(enable, query); }

void CSettingWndCore::OnSettingWndDestroyed(CSettingFrameWnd* wnd) {
    // A report from a window that is no longer current is ignored, so it cannot clear the pointer
    // to a newer one.
    if (m_pSettingWnd == wnd) m_pSettingWnd = nullptr;
}
