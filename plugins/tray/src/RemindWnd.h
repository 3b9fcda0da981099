#pragma once
// CRemindWnd: the reminder ("MainWnd\remind.xml") that shows the messages the
// platform pushes, one at a time, among the tray's notices (NoticePlacement.h),
// until the user closes it or opens its link. One per plug-in, made hidden on
// the first pushed message; logout hides it. User-interface thread only.
#include "IAppCore.h"
#include "duilib/UIlib.h"

#include <string>

class CRemindWnd : public DuiLib::WindowImplBase {
public:
    explicit CRemindWnd(IAPP_interface::IAppCore* core);

    // Makes the window (hidden); false when it could not be made.
    bool CreateHidden();
    // Shows one message; its link is offered only when the main window opens
    // it (Platform::PageOpener::IsOpenableLink). Nothing when the body was empty or a control is missing.
    void ShowRemind(int type, const std::wstring& title, const std::wstring& content, const std::wstring& link);
    void Hide();
    // The reminder title of a message type.
    static std::wstring TitleOf(int type);
    const std::wstring& GetLink() const { return m_link; }

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"RemindWnd"; }
    DuiLib::CDuiString GetSkinFolder() override { return L"..\\skin"; }
    DuiLib::CDuiString GetSkinFile() override { return L"MainWnd\\remind.xml"; }
    DuiLib::CControlUI* CreateControl(DuiLib::LPCTSTR pstrClass) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;
    DuiLib::LRESULT OnSize(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam, bool& bHandled) override;

private:
    IAPP_interface::IAppCore* m_core;
    std::wstring m_link;
};
