/*
 * A modal message box with a status icon, a text, an optional check line and an optional OK
 * button. ShowMsgBox stores the texts, creates and centres the window, and returns the modal
 * result. OnLayoutBuilt puts the stored texts into the layout's controls. Notify and
 * MessageHandler close it with 1 for OK, or 2 for close, cancel or Escape.
 */
#include "mainframe/CommonMsgBox.h"

#include <cwchar>

using namespace DuiLib;

CCommonMsgBox::CCommonMsgBox(HWND hOwner) : m_hOwnerWnd(hOwner) {}

// Types 0 to 3 pick 30-pixel rows of one image, so type 2 gives source='0,60,30,90'. Any other
// type gives an empty attribute list.
CDuiString CCommonMsgBox::StatusIcon(int type) {
    if (type < 0 || type > 3) return L"";
    wchar_t buf[128];
    std::swprintf(buf, 128, L"bkimage=\"file='MainWnd\\btn_boxstates.png' source='0,%d,30,%d'\"", type * 30,
                  type * 30 + 30);
    return buf;
}

UINT CCommonMsgBox::ShowMsgBox(int type, const CDuiString& text, const CDuiString& checkText, const CDuiString& okText) {
    m_type = type;
    m_text = text;
    m_checkText = checkText;
    m_okText = okText;
    // A window that fails to open returns 2, the same as a cancel.
    if (!CreateWithShadow(m_hOwnerWnd, L"", 0)) return 2;
    CenterWindow();
    return ShowModal();
}

void CCommonMsgBox::OnLayoutBuilt() {
    BindClosePair(L"closebtn");
    if (CControlUI* status = m_pm.FindControl(L"statusbtn")) status->ApplyAttributeList(StatusIcon(m_type));
    if (CControlUI* label = m_pm.FindControl(L"tipslabel")) label->SetText(m_text);
    CControlUI* checkLayout = m_pm.FindControl(L"checklayout");
    if (m_checkText.IsEmpty()) {
        if (checkLayout) checkLayout->SetVisible(false);
    } else if (CControlUI* checkLabel = m_pm.FindControl(L"checklabel")) {
        checkLabel->SetText(m_checkText);
    }
    CControlUI* ok = m_pm.FindControl(L"okbtn");
    CControlUI* cancel = m_pm.FindControl(L"canclebtn");
    // With no OK text one button is left, relabelled, and it still closes with 2.
    if (m_okText.IsEmpty()) {
        if (ok) ok->SetVisible(false);
        if (cancel) cancel->SetText(L"确定");
    } else if (ok) {
        ok->SetText(m_okText);
    }
}

void CCommonMsgBox::Notify(TNotifyUI& msg) {
    if (msg.sType != L"click" || !msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn" || name == L"canclebtn") {
        Close(2);
    } else if (name == L"okbtn") {
        Close(1);
    } else if (name == L"checkbox") {
        // The click arrives before the box toggles: the new state is the opposite.
        auto* box = static_cast<COptionUI*>(msg.pSender->GetInterface(L"Option"));
        m_bSelected = box ? !box->IsSelected() : m_bSelected;
    }
}

LRESULT CCommonMsgBox::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool&) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) Close(2);
    return 0;
}
