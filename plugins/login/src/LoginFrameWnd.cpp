/*
 * Drives the login window. It fills the fields from the saved account, checks a typed name and
 * password, and passes each attempt to the login core. The core reports failures back through
 * DisplayError, which switches among the login, progress and captcha views by toggling named
 * layout containers. DisplayError then either asks for a new captcha, hands off to activation, or
 * shows alert text. Clicks and focus changes arrive through Notify, while posted window messages
 * open the registration and licence windows, and a timer steps a twelve-frame progress strip using
 * a counter shared across windows.
 */
#include "LoginFrameWnd.h"

#include "ISettingWnd.h"
#include "LicenseWnd.h"
#include "LoginHosts.h"
#include "LoginWndCore.h"
#include "RegisterWnd.h"
#include "desktop/PageOpener.h"
#include "frame/ShadowWnd.h"
#include "host/TVRActionReport.h"
#include "logincontrols/LoginControls.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

#include <cwchar>
#include <cwctype>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TvrLoginWnd";
// One timer id drives the strip: every 40 ms the next of 12 frames is drawn, so one full turn
// takes 480 ms.
constexpr UINT_PTR kProgressTimer = 1001;
constexpr UINT kProgressPeriodMs = 40;
constexpr int kProgressFrames = 12;
// A captcha field showing exactly this text counts as empty: gaining focus clears it, losing focus
// with nothing typed restores it, and OnConfirmCode refuses it.
constexpr const wchar_t* kCodePlaceholder = L" 验证码";
// Used when the core sends no message, and in place of the message for the two error pairs
// DisplayError treats as network failures.
constexpr const wchar_t* kTimeoutText = L"链接超时，网络异常！";
// The captcha field's bands of "res/verifyedit.png": normal (rows 0 to 42) and
// wrong answer (rows 84 to 126).
constexpr const wchar_t* kCodeNormalImage =
    L"file='res/verifyedit.png' source='0,0,145,42' corner='12,12,12,12' dest='0,0,145,42'";
constexpr const wchar_t* kCodeErrorImage =
    L"file='res/verifyedit.png' source='0,84,145,126' corner='12,12,12,12' dest='0,0,145,42'";
constexpr const wchar_t* kCloseHotImage = L"file='MainWnd\\bk_close.png'source='0,0,102,76' dest='0,0,66,44'";

// User-interface thread only.
int g_progressFrame = 0;

// Compares names exactly and case-sensitively; a null control never matches, so a lookup result
// can be passed unchecked.
bool Is(CControlUI* c, const wchar_t* name) { return c && std::wcscmp(c->GetName().GetData(), name) == 0; }

COptionUI* AsOption(CControlUI* c) { return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr; }
CEditUI* AsEdit(CControlUI* c) { return c ? static_cast<CEditUI*>(c->GetInterface(L"Edit")) : nullptr; }

void Show(CControlUI* c, bool visible) {
    if (c) c->SetVisible(visible);
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

int LoginProgressFrame() { return g_progressFrame; }

// Frame i is the i-th 34-pixel-wide cell of the strip: frame 3 gives source 102,0,136,34.
// MessageHandler wraps the counter before calling, so it passes 0 to 11.
std::wstring ProgressFrameImage(int frame) {
    const int x = 34 * frame;
    return L"file='res/progress.png' source='" + std::to_wstring(x) + L",0," + std::to_wstring(x + 34) + L",34'" +
           (frame == 0 ? L" " : L"");
}

CLoginFrameWnd::CLoginFrameWnd(CLoginWndCore* core) : m_core(core) {}

CControlUI* CLoginFrameWnd::CreateCustomControl(LPCTSTR pstrClass) {
    CDialogBuildCallbackEx callback;
    return callback.CreateControl(pstrClass);
}

// A first character that is an ASCII letter or underscore, followed only by ASCII letters, digits
// and underscores, gives 0 ("user_01"). A leading digit gives 1 ("9user") so the caller can word
// its alert for that case. Empty input, a first character from 0x4E00 to 0x9FA5, or any other
// character anywhere gives 2 ("a-b").
int CLoginFrameWnd::CheckUserName(const std::wstring& name) {
    if (name.empty()) return 2;
    const wchar_t first = name[0];
    if (first >= 0x4E00 && first <= 0x9FA5) return 2;
    if (IsAsciiLetter(first) || first == L'_') {
        for (size_t i = 1; i < name.size(); ++i)
            if (!IsAsciiLetter(name[i]) && !IsAsciiDigit(name[i]) && name[i] != L'_') return 2;
        return 0;
    }
    return IsAsciiDigit(first) ? 1 : 2;
}

// The core learns this window first, so its later callbacks can reach the controls. The saved
// account fills the fields before any pending automatic-login refusal is applied, so the refusal's
// alert and view are what remain.
void CLoginFrameWnd::OnLayoutBuilt() {
    if (m_core) m_core->OnLoginWndCreated(this, m_hWnd);
    BindClosePair(L"Btnclose", L"bkclose", kCloseHotImage);
    if (CControlUI* spinner = Find(L"loginprogress")) spinner->SetBkImage(L"res/ybq.gif");
    if (CControlUI* suffix = Find(L"Labelemailsuffix"))
        suffix->SetText((L"@" + TvrLoginWnd::PortalDomain()).c_str());
    SetLoginWndForXml();
    // An automatic login refused while no login window was open is told here.
    if (m_core)
        if (const auto refusal = m_core->TakeAutoLoginRefusal())
            DisplayError(refusal->hCode, refusal->lCode, refusal->message);
}

void CLoginFrameWnd::SetLoginWndForXml() {
    // The settings service is found through the app core; a missing core or a failed query leaves
    // it null, and the method logs and returns without touching the fields.
    auto* settings = [this]() -> ISettingWnd* {
        void* found = nullptr;
        IAPP_interface::IAppCore* app = m_core ? m_core->GetCore() : nullptr;
        return app && app->QueryInterface(TvrSettingWnd::kServiceName, &found) == 0 ? static_cast<ISettingWnd*>(found)
                                                                                   : nullptr;
    }();
    UserSetting* saved = settings ? settings->GetUserSetting() : nullptr;
    if (!saved) {
        TVR_LOG_ERR(kLog) << "CLoginFrameWnd::SetLoginWndForXml | GetLoginConfigError!";
        return;
    }
    COptionUI* savePwd = AsOption(Find(L"CheckIsSavePwd"));
    COptionUI* autoLogin = AsOption(Find(L"CheckIsRenaimLogin"));
    CControlUI* name = Find(L"Editusername");
    CControlUI* password = Find(L"Editpassword");
    // With no saved account both boxes start ticked, so a first login saves the password and logs
    // in automatically unless the user unticks them.
    if (saved->userName.empty()) {
        if (savePwd) savePwd->Selected(true, false);
        if (autoLogin) autoLogin->Selected(true, false);
        return;
    }
    if (name) name->SetText(saved->userName.c_str());
    // Only a password the user chose to save is shown; automatic login alone
    // (it goes by the saved token) neither shows one nor ticks "记住密码", so
    // the next login does not save it either.
    if (saved->savePassWord) {
        if (password) password->SetText(saved->passWord.c_str());
        if (savePwd) savePwd->Selected(true, false);
    } else if (name && !name->GetText().IsEmpty()) {
        name->SetFocus();
    }
    if (autoLogin && saved->autoLogin) autoLogin->Selected(true, false);
    TVR_LOG_DEBUG(kLog) << "CLoginFrameWnd::SetLoginWndForXml | user: " << saved->userName;
}

void CLoginFrameWnd::SetAlert(const std::wstring& text, bool visible) {
    if (CControlUI* alert = Find(L"Labelalert")) {
        alert->SetText(text.c_str());
        alert->SetVisible(visible);
    }
}

// Each of the three view setters sets all five containers, so nothing left over from another view
// stays visible.
void CLoginFrameWnd::ShowLoginView() {
    Show(Find(L"VerloginBody"), true);
    Show(Find(L"VertReg"), true);
    Show(Find(L"VerloginToken"), false);
    Show(Find(L"VertVerifycodeTip"), false);
    Show(Find(L"horicancel"), false);
}

// The registration teaser stays for a first attempt but is hidden when the attempt follows a
// captcha, matching the captcha view it replaces.
void CLoginFrameWnd::ShowProgressView(bool afterCaptcha) {
    Show(Find(L"VerloginBody"), false);
    Show(Find(L"VertReg"), !afterCaptcha);
    Show(Find(L"VerloginToken"), false);
    Show(Find(L"VertVerifycodeTip"), false);
    Show(Find(L"horicancel"), true);
}

void CLoginFrameWnd::ShowCaptchaView() {
    Show(Find(L"VerloginBody"), false);
    Show(Find(L"VertReg"), false);
    Show(Find(L"VerloginToken"), true);
    Show(Find(L"VertVerifycodeTip"), true);
    Show(Find(L"horicancel"), false);
}

// Setting the same timer id again replaces the running timer, so a second start does not double
// the speed.
void CLoginFrameWnd::StartProgress() { SetTimer(m_hWnd, kProgressTimer, kProgressPeriodMs); }

void CLoginFrameWnd::StopProgress() { KillTimer(m_hWnd, kProgressTimer); }

// Captcha mode is cleared first, so a captcha demand answering this attempt only focuses the code
// field instead of marking it wrong.
void CLoginFrameWnd::OnLogin() {
    m_captchaMode = false;
    SetAlert(L"", false);
    CControlUI* nameEdit = Find(L"Editusername");
    std::wstring name = nameEdit ? nameEdit->GetText().str() : std::wstring();
    if (name.empty()) {
        SetAlert(L"请输入通行证名称", true);
        return;
    }
    while (!name.empty() && std::iswspace(name.back())) name.pop_back();
    size_t start = 0;
    while (start < name.size() && std::iswspace(name[start])) ++start;
    name.erase(0, start);
    if (name.empty()) {
        SetAlert(L"请输入通行证名称", true);
        return;
    }
    switch (CheckUserName(name)) {
    case 1: SetAlert(L"通行证名称不能以数字开头", true); return;
    case 2: SetAlert(L"通行证名称格式不正确", true); return;
    default: break;
    }
    SetAlert(L"", false);
    CControlUI* passwordEdit = Find(L"Editpassword");
    const std::wstring password = passwordEdit ? passwordEdit->GetText().str() : std::wstring();
    if (password.empty()) {
        SetAlert(L"请输入密码", true);
        return;
    }
    // The progress view and timer start before the core is asked; DisplayError, the cancel button
    // or the window's end stop them.
    StartProgress();
    ShowProgressView(false);
    COptionUI* savePwd = AsOption(Find(L"CheckIsSavePwd"));
    COptionUI* autoLogin = AsOption(Find(L"CheckIsRenaimLogin"));
    const bool save = savePwd && savePwd->IsSelected();
    const bool automatic = autoLogin && autoLogin->IsSelected();
    if (!m_core) return;
    CTVRReportHelper(ACT_LOGIN_ONLOGIN, m_core->GetCore());
    m_core->OnLoginByPassword(name, password, save, automatic);
}

// The error band replaces the background, and the normal image is emptied so it does not cover the
// band; gaining focus (OnFocus) clears the band again.
void CLoginFrameWnd::MarkCodeWrong(const std::wstring& text) {
    if (CEditUI* code = AsEdit(Find(L"Editverifycode"))) {
        code->SetBkImage(kCodeErrorImage);
        code->SetNormalImage(L"");
    }
    if (CControlUI* tip = Find(L"Labelerrortip")) {
        tip->SetText(text.c_str());
        tip->SetVisible(true);
    }
}

void CLoginFrameWnd::OnConfirmCode() {
    CControlUI* codeEdit = Find(L"Editverifycode");
    const std::wstring code = codeEdit ? codeEdit->GetText().str() : std::wstring();
    if (code.empty() || code == kCodePlaceholder) {
        MarkCodeWrong(L"请输入验证码");
        return;
    }
    Show(Find(L"VerloginToken"), false);
    Show(Find(L"VertVerifycodeTip"), false);
    StartProgress();
    ShowProgressView(true);
    // Marks this as a retry: if the core demands a captcha again, DisplayError shows the message
    // as a wrong code rather than just focusing the field.
    m_captchaMode = true;
    if (m_core && m_core->OnLoginByCode(code) != 0 && code.empty())
        TVR_LOG_ERR(kLog) << "CLoginFrameWnd::OnConfirmCode | verify code is empty.";
}

void CLoginFrameWnd::ShowWithShadow(bool show) {
    if (CShadowWnd* shadow = m_shadow.Get()) shadow->ShowWindow(show, false);
    ShowWindow(show, show);
}

// Focus comes first, then a synthetic click notification, which returns through Notify and OnClick
// as a mouse click's would.
void CLoginFrameWnd::ClickControl(CControlUI* control) {
    if (!control) return;
    control->SetFocus();
    m_pm.SendNotify(control, L"click");
}

// Every branch stops the progress timer, hides the cancel row and returns lCode; an empty message
// becomes the timeout text.
int CLoginFrameWnd::DisplayError(uint16_t hCode, uint16_t lCode, const std::wstring& message) {
    TVR_LOG_ERR(kLog) << "CLoginFrameWnd::DisplayError | LoginError! hCode = " << hCode << ",lCode = " << lCode;
    StopProgress();
    Show(Find(L"horicancel"), false);
    std::wstring text = message.empty() ? std::wstring(kTimeoutText) : message;
    CControlUI* codeEdit = Find(L"Editverifycode");
    // Pair 3/10 demands a captcha: a new picture is requested, the captcha view shown and the
    // field emptied. A first demand focuses the field; after a submitted code (captcha mode) the
    // text is shown as a wrong code.
    if (hCode == 3 && lCode == 10) {
        if (m_core) m_core->OnRefreshVerifyCode();
        ShowCaptchaView();
        if (codeEdit) codeEdit->SetText(L"");
        if (m_captchaMode)
            MarkCodeWrong(text);
        else
            ClickControl(codeEdit);
        return lCode;
    }
    // Pair 3/8 hands over to activation: window and shadow hide, and the core gets the typed name
    // and password converted to multibyte text.
    if (hCode == 3 && lCode == 8) {
        ShowWithShadow(false);
        if (m_core) {
            CControlUI* name = Find(L"Editusername");
            CControlUI* password = Find(L"Editpassword");
            m_core->PostActivation(Util::StringEncoding::unicodeToMbcs(name ? name->GetText().GetData() : L""),
                                   Util::StringEncoding::unicodeToMbcs(password ? password->GetText().GetData() : L""));
        }
        return lCode;
    }
    // Pairs 3/1 and 0/1115 show the timeout text whatever message came; every other pair shows its
    // message in the login view with the captcha field emptied.
    if ((hCode == 3 && lCode == 1) || (hCode == 0 && lCode == 1115)) text = kTimeoutText;
    Show(Find(L"VerloginBody"), true);
    Show(Find(L"VertReg"), true);
    SetAlert(text, true);
    ShowLoginView();
    if (codeEdit) codeEdit->SetText(L"");
    return lCode;
}

// Switches to the captcha view and empties the code field before the picture at the given path is
// loaded again.
void CLoginFrameWnd::OnUpdateVerifyCodePicture(const std::wstring& path) {
    TVR_LOG_DEBUG(kLog) << "CLoginFrameWnd::OnUpdateVerifyCodePicture | 刷新验证码显示";
    ShowCaptchaView();
    if (CControlUI* code = Find(L"Editverifycode")) code->SetText(L"");
    // The same name holds a new picture: read it again.
    m_pm.RemoveImage(path.c_str());
    if (CControlUI* picture = Find(L"Labelverifycodepic")) {
        picture->SetBkImage(L"");
        picture->SetBkImage(path.c_str());
    }
    if (CControlUI* root = m_pm.GetRoot()) root->Invalidate();
}

void CLoginFrameWnd::ResetLoginView() {
    SetAlert(L"", false);
    if (CControlUI* name = Find(L"Editusername")) name->SetText(L"");
    if (CControlUI* password = Find(L"Editpassword")) password->SetText(L"");
    ShowWithShadow(true);
}

CRegisterWnd* CLoginFrameWnd::GetRegisterWnd() const { return m_core ? m_core->GetRegisterWnd() : nullptr; }

// Dispatches by notification type; windowinit needs nothing, and winexit stops the progress timer
// so no tick arrives while the window ends.
void CLoginFrameWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == L"click")
        OnClick(msg.pSender);
    else if (msg.sType == L"setfocus")
        OnFocus(msg, true);
    else if (msg.sType == L"killfocus")
        OnFocus(msg, false);
    else if (msg.sType == L"textchanged" && Is(msg.pSender, L"Editusername")) {
        // Any edit of the name empties the password, so a password filled from the settings never
        // goes out under another name.
        if (CControlUI* password = Find(L"Editpassword")) password->SetText(L"");
    } else if (msg.sType == L"windowinit" || msg.sType == L"winexit") {
        if (msg.sType == L"winexit") StopProgress();
    }
}

// Labels over the edits forward their focus changes. A synthetic event carrying the current tick
// and the notification's mouse point goes to the named control, and a gained focus also moves
// keyboard focus there; a missing target does nothing.
void CLoginFrameWnd::ForwardFocusEvent(TNotifyUI& msg, const wchar_t* target, int type) {
    CControlUI* control = Find(target);
    if (!control) return;
    TEventUI event;
    event.Type = type;
    event.pSender = control;
    event.dwTimestamp = GetTickCount();
    event.ptMouse = msg.ptMouse;
    control->Event(event);
    if (type == UIEVENT_SETFOCUS) control->SetFocus();
}

void CLoginFrameWnd::OnFocus(TNotifyUI& msg, bool gained) {
    CControlUI* sender = msg.pSender;
    if (gained) {
        if (Is(sender, L"Editusername") || Is(sender, L"Editpassword")) {
            SetAlert(L"", false);
        } else if (Is(sender, L"Labelusername") || Is(sender, L"Labelemailsuffix")) {
            ForwardFocusEvent(msg, L"Editusername", UIEVENT_SETFOCUS);
        } else if (Is(sender, L"Labelpassword")) {
            ForwardFocusEvent(msg, L"Editpassword", UIEVENT_SETFOCUS);
        } else if (Is(sender, L"Editverifycode")) {
            // Entering the captcha field removes the placeholder and clears the background, which
            // drops the error band MarkCodeWrong set, and hides the error tip.
            if (sender->GetText().str() == kCodePlaceholder) sender->SetText(L"");
            sender->SetBkImage(L"");
            if (CControlUI* tip = Find(L"Labelerrortip")) {
                tip->SetText(L"");
                tip->SetVisible(false);
            }
        }
        return;
    }
    if (Is(sender, L"Labelusername")) {
        ForwardFocusEvent(msg, L"Editusername", UIEVENT_KILLFOCUS);
    } else if (Is(sender, L"Labelpassword")) {
        ForwardFocusEvent(msg, L"Editpassword", UIEVENT_KILLFOCUS);
    } else if (Is(sender, L"Editverifycode")) {
        // Leaving an empty captcha field restores the placeholder and the normal band, undoing the
        // gained-focus branch.
        if (sender->GetText().IsEmpty()) sender->SetText(kCodePlaceholder);
        if (CEditUI* code = AsEdit(sender)) code->SetNormalImage(kCodeNormalImage);
    }
}

void CLoginFrameWnd::OnClick(CControlUI* sender) {
    if (Is(sender, L"Btnclose")) {
        Close(1);
    } else if (Is(sender, L"Btnlogin")) {
        OnLogin();
    } else if (Is(sender, L"btnok")) {
        OnConfirmCode();
    } else if (Is(sender, L"Btncancel")) {
        // Cancel stops the animation and returns to the login inputs, then tells the core to drop
        // the attempt in progress.
        StopProgress();
        Show(Find(L"VerloginBody"), true);
        Show(Find(L"VertReg"), true);
        Show(Find(L"horicancel"), false);
        if (m_core) m_core->CancelLogin();
    } else if (Is(sender, L"forgetpwd")) {
        // Both links are built from the configured hosts and converted from UTF-8 for the page
        // opener.
        Platform::PageOpener::OpenUrl(Util::StringEncoding::fromUtf8(TvrLoginWnd::AccountBase() + "/find"));
    } else if (Is(sender, L"btntextcolor")) {
        Platform::PageOpener::OpenUrl(Util::StringEncoding::fromUtf8(TvrLoginWnd::PlayerZoneBase() + "/playerzone.do"));
    } else if (Is(sender, L"Btnregister")) {
        if (m_core) CTVRReportHelper(ACT_REG_INLOGIN, m_core->GetCore());
        SetAlert(L"", false);
        // The window hides, and the registration window opens from a posted message, so it starts
        // only after this click handler has returned.
        ShowWithShadow(false);
        DuiLib::PostMessage(m_hWnd, kMsgOpenRegister, 0, 0);
    } else if (Is(sender, L"CheckIsRenaimLogin")) {
        // The notification comes before the box changes.
        COptionUI* box = AsOption(sender);
        // Because the state read is the one before the click, ticking automatic login also ticks
        // password saving, and unticking password saving also unticks automatic login.
        if (box && !box->IsSelected())
            if (COptionUI* save = AsOption(Find(L"CheckIsSavePwd"))) save->Selected(true, false);
    } else if (Is(sender, L"CheckIsSavePwd")) {
        COptionUI* box = AsOption(sender);
        if (box && box->IsSelected())
            if (COptionUI* automatic = AsOption(Find(L"CheckIsRenaimLogin"))) automatic->Selected(false, false);
    } else if (Is(sender, L"changepic")) {
        // A new picture is requested and the field loses its error band and tip; the typed text
        // stays.
        if (m_core) m_core->OnRefreshVerifyCode();
        if (CEditUI* code = AsEdit(Find(L"Editverifycode"))) {
            code->SetBkImage(L"");
            code->SetNormalImage(kCodeNormalImage);
        }
        if (CControlUI* tip = Find(L"Labelerrortip")) {
            tip->SetText(L"");
            tip->SetVisible(false);
        }
    }
}

// Installed as the pre-message filter; messages not marked handled pass on to the window.
LRESULT CLoginFrameWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    switch (uMsg) {
    case kMsgOpenRegister:
    case kMsgOpenActivation:
        bHandled = true;
        OpenRegisterWnd(uMsg == kMsgOpenActivation);
        return 0;
    case kMsgOpenLicense:
        bHandled = true;
        // wParam carries the registration window that asks; OpenLicenseWnd ignores it unless it is
        // still the core's open one.
        OpenLicenseWnd(reinterpret_cast<CRegisterWnd*>(wParam));
        return 1;
    case kMsgVerifyPicture:
        bHandled = true;
        // wParam points to the picture path and is read only during this call; a null pointer is
        // ignored.
        if (auto* path = reinterpret_cast<const std::wstring*>(wParam)) OnUpdateVerifyCodePicture(*path);
        return 0;
    case WM_TIMER:
        if (wParam != kProgressTimer) return 0;
        bHandled = true;
        // The counter wraps before drawing, so the drawn frame is 0 to 11 and the stored counter
        // stays between 0 and 12, resuming there in the next window.
        if (g_progressFrame >= kProgressFrames) g_progressFrame = 0;
        if (CControlUI* frames = Find(L"logingprogress")) frames->SetBkImage(ProgressFrameImage(g_progressFrame).c_str());
        ++g_progressFrame;
        return 0;
    case WM_KEYDOWN:
        // Enter clicks whichever of the login and captcha-confirm buttons is visible, login first;
        // with neither visible the key is still consumed.
        if (wParam == VK_RETURN) {
            bHandled = true;
            CControlUI* login = Find(L"Btnlogin");
            CControlUI* ok = Find(L"btnok");
            if (login && login->IsVisible())
                ClickControl(login);
            else if (ok && ok->IsVisible())
                ClickControl(ok);
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            bHandled = true;
            Close(1);
            return 0;
        }
        return 0;
    default:
        return 0;
    }
}

LRESULT CLoginFrameWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_SYSCOMMAND) {
        // The low four bits of a system command are used by Windows itself, hence the mask. The
        // title bar's close acts like the close button, and maximize is swallowed.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            bHandled = true;
            Close(1);
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_MAXIMIZE) {
            bHandled = true;
            return 0;
        }
    }
    return 0;
}

// Only one registration window exists at a time: an open one is brought forward instead.
void CLoginFrameWnd::OpenRegisterWnd(bool activation) {
    if (!m_core) return;
    if (CRegisterWnd* open = m_core->GetRegisterWnd()) {
        open->ShowWindow(true, true);
        return;
    }
    std::string address;
    if (activation) {
        CControlUI* name = Find(L"Editusername");
        CControlUI* password = Find(L"Editpassword");
        // The activation address carries the typed name and password; it comes back empty unless
        // the registration host is HTTPS, and then the plain registration page is used.
        address = TvrLoginWnd::ActivationAddress(name ? name->GetText().str() : std::wstring(),
                                                 password ? password->GetText().str() : std::wstring());
        // Without an HTTPS registration host the password stays here: the
        // registration page opens instead.
        if (address.empty())
            TVR_LOG_WARN(kLog) << "CLoginFrameWnd::OpenRegisterWnd | the registration host is not HTTPS; "
                                  "opening the registration page.";
    }
    if (address.empty()) address = TvrLoginWnd::RegistrationBase() + "/user/register.do";
    auto* wnd = new CRegisterWnd(m_core, address);
    // The activation page is owned by this window's owner, the ordinary registration page by this
    // window.
    const HWND owner = activation ? m_hOwnerWnd : m_hWnd;
    if (!wnd->CreateWithShadow(owner, L"注册")) {
        // No window exists to delete the object, so it is deleted here.
        delete wnd;
        return;
    }
    wnd->CenterWindow();
    // The core learns the window before the modal loop starts, so GetRegisterWnd finds it while
    // that loop runs, as OpenLicenseWnd requires.
    m_core->OnRegisterWndOpened(wnd);
    wnd->ShowModal();
}

void CLoginFrameWnd::OpenLicenseWnd(CRegisterWnd* owner) {
    // Only the registration window the core still holds open is accepted, so a stale pointer from
    // a posted message is never used; the licence window is modal over it.
    if (!m_core || !owner || owner != m_core->GetRegisterWnd()) return;
    auto* wnd = new CLicenseWnd(m_core, owner);
    if (!wnd->CreateWithShadow(owner->GetHWND(), L"注册许可")) {
        delete wnd;
        return;
    }
    wnd->CenterWindow();
    wnd->ShowModal();
}

// Stops the timer, lets the base finish, tells the core this window is gone, then deletes itself;
// nothing may touch members after the delete.
void CLoginFrameWnd::OnFinalMessage(HWND hWnd) {
    StopProgress();
    CFramedDialog::OnFinalMessage(hWnd);
    if (m_core) m_core->OnLoginWndDestroyed(this);
    delete this;
}
