#pragma once
// CSettingFrameWnd: the settings window ("SettingWnd\Setting.xml"), shown
// modally by the settings service. Every change goes to the service at once;
// there is no confirm button. It deletes itself when its window is destroyed.
// User-interface thread only.
#include "frame/FramedDialog.h"

class CSettingWndCore;

// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW.
inline constexpr DuiLib::DWORD kSettingFrameExStyle = 0x80;
// The section tab highlight and the scroll position of the download section.
inline constexpr const wchar_t* kNavigateImage = L"file='SettingWnd/btnnavigate.png' source='1,62,139,88'";
inline constexpr int kDownloadSectionPos = 150;

class CSettingFrameWnd : public CFramedDialog {
public:
    explicit CSettingFrameWnd(CSettingWndCore* core);
    // The service goes first (plug-in unloading): the window stops calling it.
    void DetachCore() { m_core = nullptr; }
    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"SettingFrameWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"SettingWnd\\Setting.xml"; }
    DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass) override;
    CaptionTest GetCaptionTest() const override { return CaptionTest::ButtonsOptionsAndTexts; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    void SetWndWithConfig();
    void Highlight(bool downloadSection);
    void OnClick(DuiLib::CControlUI* sender);

    CSettingWndCore* m_core;
    DuiLib::CControlUI* m_setting = nullptr;
};
