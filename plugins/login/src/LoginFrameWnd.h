#pragma once
// CLoginFrameWnd: the login window ("LoginWnd\login.xml"), shown modally by the
// login service. Four views: login, progress, captcha (with its hint) and the
// registration teaser under the login view. Every login goes through the
// login core, which calls DisplayError with the outcome. It opens the
// registration and activation pages (messages 1124, 1125) and the licence
// window (2000) and deletes itself when its window is destroyed.
// User-interface thread only.
#include "frame/FramedDialog.h"

#include <string>

class CLoginWndCore;
class CRegisterWnd;

// The progress animation's frame counter is process-wide: a new attempt, even
// in a new window, continues where the last one stopped.
int LoginProgressFrame();
// The image description of frame i (0 to 11) of "res/progress.png".
std::wstring ProgressFrameImage(int frame);

class CLoginFrameWnd : public CFramedDialog, public DuiLib::IMessageFilterUI {
public:
    explicit CLoginFrameWnd(CLoginWndCore* core);
    void DetachCore() { m_core = nullptr; }
    void SetOwnerHwnd(DuiLib::HWND owner) { m_hOwnerWnd = owner; }
    DuiLib::HWND GetOwnerHwnd() const { return m_hOwnerWnd; }

    // 0 well formed, 1 starts with a digit, 2 not well formed.
    static int CheckUserName(const std::wstring& name);

    // The login core's outcome of a failed login; returns lCode.
    int DisplayError(uint16_t hCode, uint16_t lCode, const std::wstring& message);
    void OnUpdateVerifyCodePicture(const std::wstring& path);
    // The registration page went back to the login: empty fields, shown again.
    void ResetLoginView();
    // The registration window this login window opened (null when none).
    CRegisterWnd* GetRegisterWnd() const;

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::LRESULT MessageHandler(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                   bool& bHandled) override;

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"LoginFrameWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"LoginWnd\\login.xml"; }
    DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass) override;
    CaptionTest GetCaptionTest() const override { return CaptionTest::ButtonsOptionsAndTexts; }
    DuiLib::IMessageFilterUI* GetPreMessageFilter() override { return this; }
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    void SetLoginWndForXml();
    void OnLogin();
    void OnConfirmCode();
    void OnClick(DuiLib::CControlUI* sender);
    void OnFocus(DuiLib::TNotifyUI& msg, bool gained);
    void ShowLoginView();
    void ShowProgressView(bool afterCaptcha);
    void ShowCaptchaView();
    void StartProgress();
    void StopProgress();
    void MarkCodeWrong(const std::wstring& text);
    void SetAlert(const std::wstring& text, bool visible);
    void ClickControl(DuiLib::CControlUI* control);
    void OpenRegisterWnd(bool activation);
    void OpenLicenseWnd(CRegisterWnd* owner);
    void ForwardFocusEvent(DuiLib::TNotifyUI& msg, const wchar_t* target, int type);
    void ShowWithShadow(bool show);
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

    CLoginWndCore* m_core;
    DuiLib::HWND m_hOwnerWnd = nullptr;
    bool m_captchaMode = false;
    std::string m_activationAddress;  // kept for the page 1125 opens; never logged
};
