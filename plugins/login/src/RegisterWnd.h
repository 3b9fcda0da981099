#pragma once
// CRegisterWnd: the registration window ("LoginWnd\register.xml"). It shows the
// registration host's registration or activation page in a browser window of
// the browser service and answers the page's "client://" commands: close
// (back to the login), activation success (the new account's name and
// password), personal set-up saved or skipped (log the new account in), a page
// for the user's own browser and the service agreement (licence window).
//
// The commands arrive as the browser's callbacks; each is posted to this
// window as a message carrying its address, so a command that arrives after
// the window is gone is dropped with the message. The callbacks hold only a
// weak token of the window, never the window itself. The window deletes itself
// when destroyed. User-interface thread only.
#include "frame/FramedDialog.h"

#include <memory>
#include <string>

class CLoginWndCore;
class IBrowserWnd;
class IBrowserMgr;

class CRegisterWnd : public CFramedDialog {
public:
    CRegisterWnd(CLoginWndCore* core, std::string startAddress);
    void DetachCore() { m_core = nullptr; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The load-end callback of the browser: shows the browser and titles the
    // window by the page's address.
    void UpdateUICtrl();
    // Runs a script in the page (the licence window's answer); nothing without
    // a browser.
    void ExecuteJavaScript(const char* script);
    // A command of the page, as the browser hands it over (the whole address).
    void OnCommand(const std::string& address);

    bool IsActivated() const { return m_activated; }
    const std::string& ActivatedUserName() const { return m_userName; }
    const std::string& StartAddress() const { return m_startAddress; }
    IBrowserWnd* GetBrowser() const { return m_browser; }
    // Pages whose load ended in this window.
    int PagesLoaded() const { return m_pagesLoaded; }

    // The browser's place in the window's client area.
    static constexpr DuiLib::RECT kBrowserRect{30, 60, 378, 550};

protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"RegisterWnd"; }
    DuiLib::UINT GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
    DuiLib::CDuiString GetLayoutFile() const override { return L"LoginWnd\\register.xml"; }
    DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass) override;
    void OnLayoutBuilt() override;
    DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                        bool& bHandled) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

private:
    IBrowserMgr* BrowserMgr() const;
    void CreateBrowser();
    void CloseBrowser();
    void Report(int actionId);
    void LogInActivated();
    // The user closed the window (close button, Escape, the window manager's
    // close): the login window closes with it and an activated account logs in.
    void CloseByUser();
    // True when the page showing now is the registration host's.
    bool PageOfRegistrationHost();

    CLoginWndCore* m_core;
    std::string m_startAddress;
    IBrowserWnd* m_browser = nullptr;
    DuiLib::CControlUI* m_loading = nullptr;
    std::string m_userName;  // UTF-8, from "activation-success"
    std::string m_password;  // never logged
    std::string m_third;
    bool m_activated = false;
    int m_pagesLoaded = 0;
    // Expires with the window; the browser's callbacks check it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The registration window's own messages: a page command (payload: the
// address as an owned std::string) and the loading animation's timer.
inline constexpr DuiLib::UINT kMsgPageCommand = DuiLib::WM_APP + 1131;
// One frame of the loading animation; shares the frames of the login window.
int RegisterProgressFrame();
