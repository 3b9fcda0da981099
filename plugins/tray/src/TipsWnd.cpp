/*
 * Timed toast windows. Open creates a heap object and its window, records it among the live toasts
 * and shows it. OnCreate builds the layout from the skin, starts the timer, and fills the icon,
 * button and text. It fits a download-finished line into the room left beside the button, then
 * places the toast among the notices. A click on close or the first timer tick closes the toast.
 * OnFinalMessage takes it out of the notice list and the live set, then deletes the object.
 * CloseAll destroys every toast still open.
 */
#include "TipsWnd.h"

#include "ITvrMainWnd.h"
#include "NoticePlacement.h"
#include "frame/FrameRules.h"
#include "frame/HotButton.h"
#include "util/Log.h"

#include <algorithm>
#include <cwchar>
#include <set>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TRAYMANAGER";
constexpr UINT_PTR kTipsTimerId = 0;
// Width budget for a game's name: characters below 128 count 1, all others count 2.
constexpr int kNameWidth = 12;

// The toasts whose windows exist (user-interface thread only).
std::set<CTipsWnd*>& LiveToasts() {
    // Open adds a toast only after its window exists; OnFinalMessage and CloseAll remove it.
    static std::set<CTipsWnd*> toasts;
    return toasts;
}

std::function<void(HWND, UINT_PTR, UINT)>& TimerStarter() {
    // Empty unless a test sets it; when set, OnCreate calls it in place of SetTimer.
    static std::function<void(HWND, UINT_PTR, UINT)> starter;
    return starter;
}

class HotBtnCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        return pstrClass && std::wcscmp(pstrClass, L"HotBtn") == 0 ? new CHotButton : nullptr;
    }
};

}  // namespace

CTipsWnd::CTipsWnd(IAPP_interface::IAppCore* core, int timeoutMs, int iconKind, std::wstring text,
                   std::wstring buttonText)
    : m_core(core), m_iconKind(iconKind), m_text(std::move(text)), m_buttonText(std::move(buttonText)),
      m_timeoutMs(timeoutMs) {}

CTipsWnd* CTipsWnd::Open(IAPP_interface::IAppCore* core, int timeoutMs, int iconKind, const std::wstring& text,
                         const std::wstring& buttonText) {
    // The download-finished line is made when the layout can measure it.
    auto* wnd = new CTipsWnd(core, timeoutMs, iconKind, text, buttonText);
    if (!wnd->Create(nullptr, L"", TvrTray::kNoticeStyle, TvrTray::kNoticeExStyle, 0, 0, 0, 0)) {
        delete wnd;  // a refused window leaves its object to us
        return nullptr;
    }
    // Only after Create succeeded, so the set holds only windows that exist.
    LiveToasts().insert(wnd);
    wnd->ShowWindow(true, true);
    return wnd;
}

void CTipsWnd::CloseAll() {
    while (!LiveToasts().empty()) {
        CTipsWnd* wnd = *LiveToasts().begin();
        // Erased before DestroyWindow, so the loop never reads a pointer that OnFinalMessage has
        // already deleted.
        LiveToasts().erase(wnd);
        DestroyWindow(*wnd);  // deletes the object
    }
}

namespace {

// How many of the name's characters the line shows whole: all, or those before
// the one at which the width passes 12.
size_t NameCharsShown(const std::wstring& gameName) {
    // Worked example: "ABC" followed by six wide characters gives widths 1, 2, 3, 5, 7, 9, 11 and
    // 13. The width passes 12 at index 7, so 7 characters are shown.
    int width = 0;
    for (size_t i = 0; i < gameName.size(); ++i) {
        width += gameName[i] < 128 ? 1 : 2;
        if (width > kNameWidth) return i;
    }
    return gameName.size();
}

std::wstring FinishedLine(const std::wstring& gameName, size_t shown) {
    // The whole name has no ellipsis; a cut name gets an ellipsis inside the brackets.
    if (shown >= gameName.size()) return L"《" + gameName + L"》下载完成";
    return L"《" + gameName.substr(0, shown) + L"…》下载完成";
}

}  // namespace

std::wstring CTipsWnd::DownloadFinishedLine(const std::wstring& gameName) {
    return FinishedLine(gameName, NameCharsShown(gameName));
}

std::wstring CTipsWnd::FitDownloadFinishedLine(const std::wstring& gameName, int room,
                                               const std::function<int(const std::wstring&)>& measure) {
    size_t shown = NameCharsShown(gameName);
    std::wstring line = FinishedLine(gameName, shown);
    // The loop stops at 0 characters even if the line is still too wide; the line is then just the
    // empty name with its ellipsis.
    while (shown > 0 && measure(line) > room) {
        // The name is cut from here on: one character fewer each time.
        shown = std::min(shown, gameName.size()) - 1;
        line = FinishedLine(gameName, shown);
    }
    return line;
}

std::wstring CTipsWnd::IconImage(int iconKind) {
    // Only kinds 0 to 4 have an image; for any other kind the picture keeps its skin background.
    if (iconKind < 0 || iconKind > 4) return {};
    // Each icon is a 30-pixel-high slice of a vertical strip; kind 2, for example, gives source
    // '0,60,30,90'.
    const int top = iconKind * 30;
    return std::wstring(L"file='") + kTipsIconStrip + L"' source='0," + std::to_wstring(top) + L",30," +
           std::to_wstring(top + 30) + L"'";
}

void CTipsWnd::SetTimerStarterForTest(std::function<void(HWND, UINT_PTR, UINT)> starter) {
    TimerStarter() = std::move(starter);
}

UINT CTipsWnd::GetClassStyle() const { return CS_SAVEBITS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW; }

LRESULT CTipsWnd::OnCreate() {
    // The paint manager is initialised first because the builder attaches the controls to it.
    m_pm.Init(m_hWnd);
    HotBtnCallback callback;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"MainWnd\\TipsWnd.xml", nullptr, &callback, &m_pm);
    if (!root) {
        TVR_LOG_ERR(kLog) << "CTipsWnd::OnCreate | cannot build MainWnd\\TipsWnd.xml: "
                          << builder.GetLastErrorMessage().str();
        // Returning -1 from WM_CREATE makes the window's creation fail.
        return -1;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    // The timeout is taken in milliseconds; see HandleMessage for what the tick does.
    if (TimerStarter()) TimerStarter()(m_hWnd, kTipsTimerId, static_cast<UINT>(m_timeoutMs));
    else SetTimer(m_hWnd, kTipsTimerId, static_cast<UINT>(m_timeoutMs));
    const std::wstring icon = IconImage(m_iconKind);
    if (CControlUI* picture = m_pm.FindControl(L"picturelabel"); picture && !icon.empty())
        picture->SetAttribute(L"bkimage", icon.c_str());
    if (CControlUI* button = m_pm.FindControl(L"tipsbtn")) {
        // With no button text the button is hidden, and the text is shown unchanged without
        // fitting.
        if (m_buttonText.empty()) button->SetVisible(false);
        else button->SetText(m_buttonText.c_str());
    }
    if (CControlUI* text = m_pm.FindControl(L"tipstext")) {
        // The label is as wide as its line, and never wider than its room: the
        // button beside it stays whole inside the toast. A game's name gives
        // way to the room; another notice is cut by the label's own ellipsis.
        auto* label = static_cast<CLabelUI*>(text->GetInterface(L"Label"));
        const RECT pad = label ? label->GetTextPadding() : RECT{};
        const int font = label ? label->GetFont() : -1;
        // Measures a single line in the label's font and adds the label's left and right text
        // padding. Without a Label interface the padding is zero and the font index is -1.
        const auto measure = [&](const std::wstring& line) {
            return CRenderEngine::GetTextSize(nullptr, &m_pm, line.c_str(), font, DT_SINGLELINE).cx + pad.left +
                   pad.right;
        };
        const int room = TextRoom(text);
        const std::wstring line =
            m_buttonText.empty() ? m_text : FitDownloadFinishedLine(m_text, room, measure);
        text->SetText(line.c_str());
        // The label's width is the measured line, limited to the range 0 to room.
        text->SetAttribute(L"width", std::to_wstring(std::max(0, std::min(measure(line), room))).c_str());
    }
    TvrTray::PlaceNotice(m_hWnd);
    return 0;
}

int CTipsWnd::TextRoom(CControlUI* text) const {
    CContainerUI* row = text->GetParent() ? static_cast<CContainerUI*>(text->GetParent()->GetInterface(L"Container"))
                                          : nullptr;
    // A text control with no container parent gets no room.
    if (!row) return 0;
    // The row's width: the window's, less the insets and paddings around it
    // (the layout is not placed yet when the toast is filled).
    int room = m_pm.GetInitSize().cx;
    for (CControlUI* c = row; c; c = c->GetParent()) {
        const RECT padding = c->GetPadding();
        room -= padding.left + padding.right;
        if (auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container"))) {
            const RECT inset = box->GetInset();
            room -= inset.left + inset.right;
        }
    }
    int shown = 0;
    for (int i = 0; i < row->GetCount(); ++i) {
        CControlUI* c = row->GetItemAt(i);
        // Hidden children take no width and no gap.
        if (!c->IsVisible()) continue;
        ++shown;
        if (c == text) continue;
        const RECT padding = c->GetPadding();
        room -= c->GetFixedWidth() + padding.left + padding.right;
    }
    room -= row->GetChildPadding() * std::max(0, shown - 1);
    const RECT own = text->GetPadding();
    return std::max(0, room - own.left - own.right);
}

void CTipsWnd::Notify(TNotifyUI& msg) {
    // Only clicks are handled.
    if (msg.sType != L"click" || !msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (name == L"closebtn") {
        // The close ends in OnFinalMessage, which deletes the object.
        Close(IDOK);
    } else if (name == L"tipsbtn") {
        // The toast stays until its timer.
        void* service = nullptr;
        // The main window gets the command only when QueryInterface returns 0 and a service.
        if (m_core && m_core->QueryInterface(L"core_TvrMainWnd", &service) == 0 && service)
            static_cast<ITvrMainWnd*>(service)->OnTrayCommand(L"purchasegame");
    }
}

LRESULT CTipsWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_NCACTIVATE:
    case WM_NCCALCSIZE:
    case WM_NCPAINT: {
        LRESULT answer = 0;
        // Non-client messages that AnswerNonClient does not answer go on to the normal handling
        // below.
        if (AnswerNonClient(m_hWnd, uMsg, wParam, answer)) return answer;
        break;
    }
    case WM_TIMER:
        // The first tick of any timer ends the toast.
        Close(IDOK);
        return 0;
    case WM_SIZE:
        // The frame region is set again on every resize except minimizing.
        if (wParam != SIZE_MINIMIZED) SetFrameRegion(m_hWnd, m_pm, kNoticeRegionInset);
        break;
    default:
        break;
    }
    LRESULT lRes = 0;
    // The paint manager gets each message first; whatever it leaves goes to the default window
    // handling.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CTipsWnd::OnFinalMessage(HWND hWnd) {
    // The handle leaves the notice list, the object leaves the live set and stops being a
    // notifier. Only then is it deleted, and nothing of it is used afterwards.
    TvrTray::ForgetNotice(hWnd);
    LiveToasts().erase(this);
    m_pm.RemoveNotifier(this);
    delete this;
}
