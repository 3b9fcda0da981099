/*
 * Drives the settings window. Once the layout is built, it fills every check box and the download
 * folder from the service, then forwards each click to the service at once, which saves it. Scroll
 * messages and the two section buttons keep the section highlight and the scroll position in step,
 * with kDownloadSectionPos as the boundary. The window holds a plain pointer to the service that
 * DetachCore may clear; only the close paths work without it. When the window is destroyed, it
 * tells the service and deletes itself.
 */
#include "SettingFrameWnd.h"

#include "SettingSystem.h"
#include "SettingWndCore.h"
#include "host/TVRActionReport.h"
#include "logincontrols/LoginControls.h"
#include "util/FilePath.h"
#include "util/Log.h"

#include <cwchar>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TvrSettingWnd";
constexpr UINT_PTR kScrollRangeTimer = 2000;
// Room below the download section, so that it can always be scrolled into view.
constexpr int kScrollRange = 200;

// Null-safe: a missing control matches no name.
bool Is(CControlUI* c, const wchar_t* name) { return c && std::wcscmp(c->GetName().GetData(), name) == 0; }

// The state a check box takes with this click (its notification arrives first).
bool NewState(CControlUI* c) {
    auto* box = static_cast<COptionUI*>(c->GetInterface(L"Option"));
    // A control that is not a check box gives false.
    return box ? !box->IsSelected() : false;
}

void Tick(CPaintManagerUI& pm, const wchar_t* name, bool on) {
    CControlUI* c = pm.FindControl(name);
    // A missing control, or one that is not a check box, is skipped, so the layout may lack any of
    // these boxes.
    if (auto* box = static_cast<COptionUI*>(c ? c->GetInterface(L"Option") : nullptr)) box->Selected(on, false);
}

}  // namespace

CSettingFrameWnd::CSettingFrameWnd(CSettingWndCore* core) : m_core(core) {}

CControlUI* CSettingFrameWnd::CreateCustomControl(LPCTSTR pstrClass) {
    CDialogBuildCallbackSetting callback;
    return callback.CreateControl(pstrClass);
}

void CSettingFrameWnd::OnLayoutBuilt() {
    m_pm.SetRoundCorner(4, 4);
    BindClosePair(L"btnclose");
    // This tick is the default when there is no service or no user record; SetWndWithConfig below
    // overwrites it from the saved record.
    Tick(m_pm, L"checkautologin", true);
    m_setting = m_pm.FindControl(L"setting");
    if (auto* body = static_cast<CContainerUI*>(m_setting ? m_setting->GetInterface(L"Container") : nullptr))
        body->SetScrollPos(SIZE{0, 0});
    // The scroll range is set later, in the timer handler, which kills this timer on its first
    // tick.
    SetTimer(m_hWnd, kScrollRangeTimer, 100);
    SetWndWithConfig();
    Highlight(false);
}

void CSettingFrameWnd::SetWndWithConfig() {
    if (!m_core) return;
    if (UserSetting* s = m_core->GetUserSetting()) Tick(m_pm, L"checkautologin", s->autoLogin);
    // The folder downloads go to, made by the first download when it is not
    // there yet; without a usable setting, the default folder (only shown,
    // never saved).
    std::wstring folder = m_core->GetDownloadPath();
    // Only a path starting with "/" is shown as stored. For example, "" or "C:\\Games" is replaced
    // by the default folder.
    if (folder.empty() || folder[0] != L'/') {
        folder = TvrSettingWnd::DefaultDownloadFolder();
        TVR_LOG_DEBUG(kLog) << "CSettingFrameWnd::SetWndWithConfig | SetDefautDownloadPath: " << folder;
    }
    if (CControlUI* edit = m_pm.FindControl(L"Editdlpath")) edit->SetText(folder.c_str());
    Tick(m_pm, L"checkafterlogin", m_core->IsLoginAutoDownload());
    Tick(m_pm, L"checkafterbuy", m_core->IsBuyAutoDownload());
    Tick(m_pm, L"checkafterdownload", m_core->IsRemindFinish());
    // With query set, SetAutoStart reads the current autostart state without changing it.
    Tick(m_pm, L"checkselfstartup", m_core->SetAutoStart(false, true));
}

void CSettingFrameWnd::Highlight(bool downloadSection) {
    if (CControlUI* sys = m_pm.FindControl(L"btnsyssetting")) sys->SetForeImage(downloadSection ? L"" : kNavigateImage);
    if (CControlUI* dl = m_pm.FindControl(L"btndownload")) dl->SetForeImage(downloadSection ? kNavigateImage : L"");
}

LRESULT CSettingFrameWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // Each case that breaks out of the switch reaches bHandled = false below, so only cases that
    // return are kept from the default handling.
    bHandled = true;
    switch (uMsg) {
    case WM_KEYDOWN:
        // No key reaches the layout; Escape closes.
        if (wParam == VK_ESCAPE) Close(1);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a system-command code, so they are masked before
        // comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            Close(1);
            return 0;
        }
        // Maximizing is refused by swallowing the command.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE) return 0;
        break;
    case WM_TIMER:
        if (wParam == kScrollRangeTimer) {
            // Killed first so that the range is set only once.
            KillTimer(m_hWnd, kScrollRangeTimer);
            auto* body = static_cast<CContainerUI*>(m_setting ? m_setting->GetInterface(L"Container") : nullptr);
            if (body && body->GetVerticalScrollBar()) body->GetVerticalScrollBar()->SetScrollRange(kScrollRange);
            return 0;
        }
        break;
    case WM_CUSTOMLAYOUT_SCROLL:
        // wParam carries the scroll position: 149 highlights the system tab, while 150 and above
        // highlight the download tab.
        Highlight(static_cast<int>(wParam) >= kDownloadSectionPos);
        return 0;
    default:
        break;
    }
    bHandled = false;
    return 0;
}

void CSettingFrameWnd::Notify(TNotifyUI& msg) {
    // Only clicks are acted on; other notifications are ignored.
    if (msg.sType == L"click") OnClick(msg.pSender);
}

void CSettingFrameWnd::OnClick(CControlUI* sender) {
    IAPP_interface::IAppCore* core = m_core ? m_core->GetCore() : nullptr;
    // Closing is checked before the service test, so the window still closes after DetachCore.
    if (Is(sender, L"btnclose")) {
        Close(1);
        return;
    }
    if (!m_core) return;
    if (Is(sender, L"checkselfstartup")) {
        CTVRReportHelper(ACT_SYSSET_CSTART, core);
        // The box keeps its new state either way.
        if (!m_core->SetAutoStart(NewState(sender), false))
            TVR_LOG_ERR(kLog) << "CSettingFrameWnd::OnClick | Set auto start up error.";
    } else if (Is(sender, L"checkautologin")) {
        CTVRReportHelper(ACT_SYSSET_CALOGIN, core);
        TVR_LOG_DEBUG(kLog) << "CSettingFrameWnd::OnClick | IsAutoLogin = " << NewState(sender);
        // The box has not toggled yet, so this call and the one logged above give the same value.
        m_core->SetIsAutoLogin(NewState(sender));
    } else if (Is(sender, L"checkafterlogin")) {
        TVR_LOG_DEBUG(kLog) << "CSettingFrameWnd::OnClick | IsLoginAutoDownload = " << NewState(sender);
        m_core->SetLoginAutoDownload(NewState(sender));
    } else if (Is(sender, L"checkafterbuy")) {
        CTVRReportHelper(ACT_SYSSET_CALOAD, core);
        TVR_LOG_DEBUG(kLog) << "CSettingFrameWnd::OnClick | IsBuyAutoDownload = " << NewState(sender);
        m_core->SetBuyAutoDownload(NewState(sender));
    } else if (Is(sender, L"checkafterdownload")) {
        CTVRReportHelper(ACT_SYSSET_CFINISH, core);
        TVR_LOG_DEBUG(kLog) << "CSettingFrameWnd::OnClick | IsRemindFinish = " << NewState(sender);
        m_core->SetRemindFinish(NewState(sender));
    } else if (Is(sender, L"btnchangepath")) {
        CTVRReportHelper(ACT_SYSSET_CHPATH, core);
        std::wstring folder = TvrSettingWnd::ChooseFolder(m_hWnd, L"选择下载目录");
        // Cancelling leaves both the shown path and the saved one unchanged.
        if (folder.empty()) return;
        // For example, "/home/a/dl" becomes "/home/a/dl/", matching the trailing slash of the
        // default folder.
        if (folder.back() != L'/') folder += L'/';
        if (CControlUI* edit = m_pm.FindControl(L"Editdlpath")) edit->SetText(folder.c_str());
        m_core->SetDownloadPath(folder);
    } else if (Is(sender, L"btnsyssetting") || Is(sender, L"btndownload")) {
        const bool download = Is(sender, L"btndownload");
        Highlight(download);
        if (auto* body = static_cast<CContainerUI*>(m_setting ? m_setting->GetInterface(L"Container") : nullptr))
            body->SetScrollPos(SIZE{0, download ? kDownloadSectionPos : 0});
    }
}

void CSettingFrameWnd::OnFinalMessage(HWND hWnd) {
    // The base handling runs first. The service then clears its pointer so a new window can be
    // shown. delete this must come last, since no member is usable after it.
    CFramedDialog::OnFinalMessage(hWnd);
    if (m_core) m_core->OnSettingWndDestroyed(this);
    delete this;
}
