/*
 * The reminder window for pushed messages. CreateHidden makes it with no size and hides it.
 * ShowRemind fills the heading, title, content and details button, then places the window among
 * the notices and shows it. The close button hides it. The details button reports the click, hides
 * the window and asks the main window service to open the kept link. OnFinalMessage takes the
 * window out of the notice list before the base class ends it.
 */
#include "RemindWnd.h"

#include "ITvrMainWnd.h"
#include "desktop/PageOpener.h"
#include "NoticePlacement.h"
#include "frame/FrameRules.h"
#include "frame/HotButton.h"
#include "host/TVRActionReport.h"

using namespace DuiLib;

CRemindWnd::CRemindWnd(IAPP_interface::IAppCore* core) : m_core(core) {}

bool CRemindWnd::CreateHidden() {
    // The window is created at the origin with zero size and hidden at once; it appears only
    // through ShowRemind.
    if (!Create(nullptr, L"托瓦伦", TvrTray::kNoticeStyle, TvrTray::kNoticeExStyle, 0, 0, 0, 0)) return false;
    DuiLib::ShowWindow(m_hWnd, SW_HIDE);
    return true;
}

// Each known type has a fixed heading; any other type gets the system notice heading.
std::wstring CRemindWnd::TitleOf(int type) {
    switch (type) {
    case 1: return L"托瓦伦-新闻";
    case 2: return L"托瓦伦-推荐";
    case 3: return L"托瓦伦-活动";
    default: return L"托瓦伦-系统提示";
    }
}

CControlUI* CRemindWnd::CreateControl(LPCTSTR pstrClass) {
    // Only the "HotBtn" class is made here; any other class gets nullptr.
    return pstrClass && std::wcscmp(pstrClass, L"HotBtn") == 0 ? new CHotButton : nullptr;
}

void CRemindWnd::InitWindow() {
    BindHotBackground(m_PaintManager.FindControl(L"bkclose"), m_PaintManager.FindControl(L"closebtn"),
                      kHotImageClose);
    TvrTray::PlaceNotice(m_hWnd);
}

void CRemindWnd::ShowRemind(int type, const std::wstring& title, const std::wstring& content,
                            const std::wstring& link) {
    CControlUI* message = m_PaintManager.FindControl(L"remindMsg");
    CControlUI* heading = m_PaintManager.FindControl(L"remindTitle");
    CControlUI* details = m_PaintManager.FindControl(L"viewdetails");
    // Returns before changing anything, so the window keeps whatever it showed before.
    if (!message || !heading || !details || content.empty()) return;
    // Only what the main window opens is offered.
    m_link = Platform::PageOpener::IsOpenableLink(link) ? link : std::wstring();
    if (CControlUI* msgTitle = m_PaintManager.FindControl(L"msgTitle")) {
        msgTitle->SetVisible(true);
        msgTitle->SetText(title.c_str());
    }
    // The details button is shown only when a link survived the check above.
    details->SetVisible(!m_link.empty());
    heading->SetText(TitleOf(type).c_str());
    message->SetText(content.c_str());
    // The window is placed again on each show, because the other notices may have moved or closed
    // while it was hidden.
    TvrTray::PlaceNotice(m_hWnd);
    ShowWindow(true, true);
}

void CRemindWnd::Hide() {
    if (m_hWnd) DuiLib::ShowWindow(m_hWnd, SW_HIDE);
}

void CRemindWnd::OnClick(TNotifyUI& msg) {
    // A click with no sender gives an empty name, which matches neither button.
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"closebtn") {
        Hide();
    } else if (name == L"viewdetails") {
        // The click is reported even when there is no link to open.
        CTVRReportHelper(ACT_NEWS_CLICK, m_core);
        Hide();
        void* service = nullptr;
        // The redirect needs a kept link and a main window service that QueryInterface returns
        // with code 0.
        if (!m_link.empty() && m_core && m_core->QueryInterface(L"core_TvrMainWnd", &service) == 0 && service)
            static_cast<ITvrMainWnd*>(service)->OnRedirect(m_link);
    }
}

void CRemindWnd::OnFinalMessage(HWND hWnd) {
    // The handle leaves the notice list before the base class finishes with the window.
    TvrTray::ForgetNotice(hWnd);
    WindowImplBase::OnFinalMessage(hWnd);
}

LRESULT CRemindWnd::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // The frame region is set again on every resize except minimizing.
    if (wParam != SIZE_MINIMIZED) SetFrameRegion(m_hWnd, m_PaintManager, kNoticeRegionInset);
    return WindowImplBase::OnSize(uMsg, wParam, lParam, bHandled);
}
