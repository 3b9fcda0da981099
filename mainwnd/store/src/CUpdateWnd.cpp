/*
 * Implements the modal update dialog. It shows one of three views: the loading view with an
 * animated progress image, the offer view with version and notes, or the no-update view. An error
 * row can also be shown while loading. A timer started after the layout is built steps the
 * animation through a frame counter shared by every instance, and WM_DESTROY stops that timer.
 * Clicks, Esc and the system close command end the modal loop with 2. Only the accept button ends
 * it with 1, after calling onAccept.
 */
#include "store/CUpdateWnd.h"

#include "frame/BuilderCallbacks.h"

#include <string>

using namespace DuiLib;

namespace {

constexpr const wchar_t* kCloseHotImage = L"file='MainWnd\\bk_close.png'";
// The layout's 12-pixel font: a refusal's reason is longer than the error line.
constexpr int kReasonFont = 1;
// The animation goes on from where the last update window left it.
int g_animationFrame = 0;

}  // namespace

// This is the index of the next frame to draw. It is shared and not reset per window.
int CUpdateWnd::AnimationFrame() { return g_animationFrame; }

// The first frame is drawn before the timer starts, so the progress image is never blank for a
// period.
void CUpdateWnd::OnLayoutBuilt() {
    BindClosePair(L"loadclosebtn", L"loadbkclose", kCloseHotImage);
    BindClosePair(L"haveupdateclosebtn", L"haveupdatebkclose", kCloseHotImage);
    BindClosePair(L"noupdateclosebtn", L"noupdatebkclose", kCloseHotImage);
    if (auto* notes = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"updatetext"))) {
        if (CScrollBarUI* bar = notes->GetVerticalScrollBar()) {
            const wchar_t* base = L"file='SettingWnd\\scrollbasebk.png' corner='3,6,3,6'";
            bar->SetAttribute(L"bknormalimage", base);
            bar->SetAttribute(L"railnormalimage", base);
            bar->SetAttribute(L"thumbnormalimage", L"file='SettingWnd\\scrollnormal.png' corner='3,6,3,6'");
            bar->SetAttribute(L"thumbhotimage", L"file='SettingWnd\\scrollhover.png' corner='3,6,3,6'");
            bar->SetAttribute(L"thumbpushedimage", L"file='SettingWnd\\scrollpushed.png' corner='3,6,3,6'");
            bar->SetShowButton1(false);
            bar->SetShowButton2(false);
            bar->SetFixedWidth(10);
        }
        // A fresh window always starts with the notes scrolled to the top.
        notes->SetScrollPos(SIZE{0, 0});
    }
    NextAnimationFrame();
    SetTimer(m_hWnd, kAnimationTimer, kAnimationPeriodMs);
}

void CUpdateWnd::OnFinalMessage(HWND) {
    // The frame owns the object.
}

void CUpdateWnd::NextAnimationFrame() {
    // The counter wraps before drawing, so an out-of-range value left by an earlier window starts
    // again at frame 0.
    if (g_animationFrame >= kAnimationFrames) g_animationFrame = 0;
    if (CControlUI* progress = m_pm.FindControl(L"checkupprogress")) {
        // Each frame is a 34-pixel square slice of a horizontal strip. For example, frame 3 uses
        // source '102,0,136,34'.
        const int x = g_animationFrame * 34;
        progress->SetBkImage((L"file='res/progress.png' source='" + std::to_wstring(x) + L",0," +
                              std::to_wstring(x + 34) + L",34'")
                                 .c_str());
    }
    // The counter advances even when the progress control is missing.
    ++g_animationFrame;
}

void CUpdateWnd::ShowView(const wchar_t* name) {
    // Only the named view stays visible; a name outside this list hides all three.
    for (const wchar_t* view : {L"updateload", L"checkupdate", L"checkupdatetwo"})
        if (CControlUI* c = m_pm.FindControl(view)) c->SetVisible(std::wstring(view) == name);
}

void CUpdateWnd::ShowResult(const std::wstring& updateType, const std::wstring& version, const std::wstring& notes) {
    // "Silence" is shown like "NoUpdate", and the version and notes are left unset.
    if (updateType == L"NoUpdate" || updateType == L"Silence") {
        ShowView(L"checkupdatetwo");
        return;
    }
    ShowView(L"checkupdate");
    if (CControlUI* c = m_pm.FindControl(L"updatenum")) c->SetText(version.c_str());
    if (CControlUI* c = m_pm.FindControl(L"LabelUpdatetext")) c->SetText(notes.c_str());
    // The notes are scrolled back to the top so that new text is not shown at an old offset.
    if (auto* box = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"updatetext"))) box->SetScrollPos(SIZE{0, 0});
}

void CUpdateWnd::ShowCheckError(const std::wstring& reason) {
    if (CControlUI* c = m_pm.FindControl(L"checking")) c->SetVisible(false);
    if (CControlUI* c = m_pm.FindControl(L"horcheckerror")) c->SetVisible(true);
    // With no reason, the layout's own error text and font stay as they are.
    if (reason.empty()) return;
    if (auto* line = dynamic_cast<CLabelUI*>(m_pm.FindControl(L"checkerrortext"))) {
        line->SetFont(kReasonFont);
        line->SetText(reason.c_str());
    }
}

void CUpdateWnd::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (msg.sType == L"setfocus") {
        // The read-only notes never keep the keyboard focus.
        if (name == L"LabelUpdatetext") RefuseFocus(msg);
        return;
    }
    if (msg.sType != L"click") return;
    if (name == L"noupdateclosebtn" || name == L"loadclosebtn" || name == L"haveupdateclosebtn" ||
        name == L"ignorebtn" || name == L"knows") {
        // Each close cross and both dismiss buttons end the modal loop with 2, which
        // OnCheckUpdateCommand treats as declining.
        Close(2);
    } else if (name == L"experibtn") {
        // onAccept runs before Close, so the action is reported even though the updater may still
        // not start.
        if (onAccept) onAccept();
        Close(1);
    }
}

LRESULT CUpdateWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    switch (uMsg) {
    case WM_TIMER:
        if (wParam == kAnimationTimer) NextAnimationFrame();
        break;
    case WM_KEYDOWN:
        // Esc declines, like the close crosses: only "立即更新" starts the updater.
        bHandled = true;
        if (wParam == VK_ESCAPE) Close(2);
        return 0;
    case WM_SYSCOMMAND: {
        // The low four bits of the command are used by the system, so the command is compared only
        // after masking them off.
        const WPARAM command = wParam & 0xFFF0;
        if (command == SC_CLOSE) {
            bHandled = true;
            Close(2);
            return 0;
        }
        // Maximize is swallowed, so the dialog keeps its size.
        if (command == SC_MAXIMIZE) {
            bHandled = true;
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        // Stopping the timer here keeps ticks from reaching a window that is being destroyed.
        KillTimer(m_hWnd, kAnimationTimer);
        break;
    default:
        break;
    }
    return 0;
}
