/*
 * Puts the tray icon service on the tray backend. It switches the icon between online, offline and
 * a blank slot, and flashes it from a timer of a hidden window. It turns the icon's mouse messages
 * and the tray menu's choices into calls on the main window service. The backend's mouse callback,
 * the menu's DealNotify and the flash timer all go through the hidden window's messages, so
 * CTrayIcon::OnHiddenMessage is the one place that acts on them. AddIcon must succeed before any
 * call that changes the icon; until then those calls return 0 or do nothing.
 */
#include "TrayIcon.h"

#include "ITvrMainWnd.h"
#include "TipsWnd.h"
#include "util/Log.h"

#include <QPixmap>

using namespace DuiLib;

namespace {

constexpr const char* kLog = "TRAYMANAGER";
constexpr int kTrayMenuHeight = 120;

// Toggled by the flash timer; one for the process, never reset between flashes.
int g_flashPhase = 0;

// Reads the named PNG from the skin's resources. On a read or decode failure it logs and returns a
// null QIcon, which the backend is then given as is.
QIcon SkinIcon(const wchar_t* name) {
    std::vector<unsigned char> data;
    QPixmap pixmap;
    if (!CPaintManagerUI::ReadResourceFile(name, data) ||
        !pixmap.loadFromData(data.data(), static_cast<uint>(data.size()), "PNG")) {
        TVR_LOG_ERR(kLog) << "CTrayIcon | cannot load the tray icon " << name;
        return {};
    }
    return QIcon(pixmap);
}

// The icon of a state: 1 online, 2 offline, anything else a blank slot.
QIcon StateIcon(int state) {
    if (state == 1) return SkinIcon(L"MainWnd/tray_online.png");
    if (state == 2) return SkinIcon(L"MainWnd/tray_offline.png");
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// Looks the main window up on each call, so it is never cached past the service's life. Null
// without a core or when the query fails or gives null.
ITvrMainWnd* MainWnd(IAPP_interface::IAppCore* core) {
    void* service = nullptr;
    if (!core || core->QueryInterface(L"core_TvrMainWnd", &service) != 0 || !service) return nullptr;
    return static_cast<ITvrMainWnd*>(service);
}

}  // namespace

// The hidden window of the tray: its timer flashes the icon, and the icon's
// mouse and the tray menu's commands arrive as its messages.
class CTrayIcon::HiddenWnd : public CWindowWnd {
public:
    explicit HiddenWnd(CTrayIcon& tray) : m_tray(tray) {}

protected:
    LPCTSTR GetWindowClassName() const override { return L"TrayIconCls"; }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        bool handled = false;
        // When OnHiddenMessage leaves handled false, the message goes on to the kit's default
        // handling.
        const LRESULT r = m_tray.OnHiddenMessage(uMsg, wParam, lParam, handled);
        return handled ? r : CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

private:
    CTrayIcon& m_tray;
};

CTrayIcon::CTrayIcon(IAPP_interface::IAppCore* core, std::unique_ptr<ITrayBackend> backend)
    : m_core(core), m_backend(std::move(backend)) {
    // The backend's mouse event is sent synchronously to the hidden window, with the shell's
    // message in lParam. With no hidden window it is dropped.
    m_backend->onMouse = [this](int mouseMessage) {
        // The shell's callback message, as the hidden window gets it.
        if (HWND h = GetHiddenWnd()) DuiLib::SendMessage(h, kTrayCallbackMessage, 0, mouseMessage);
    };
}

CTrayIcon::~CTrayIcon() {
    // Cleared first so that the backend can no longer call into this object while it is being torn
    // down.
    m_backend->onMouse = nullptr;
    // IsWindow guards against a handle whose window is already gone.
    if (m_hiddenWnd && IsWindow(*m_hiddenWnd)) DestroyWindow(*m_hiddenWnd);
    m_hiddenWnd.reset();
    if (m_registration && m_core) m_core->UnregisterInterface(m_registration);
}

void CTrayIcon::Start() {
    // The static_cast passes the ITrayIcon part of the object. Callers that get the service back
    // as void* cast it to ITrayIcon*, and with two bases the addresses can differ.
    if (m_core) m_registration = m_core->RegisterInterface(TvrTrayIcon::kServiceName, static_cast<ITrayIcon*>(this));
    m_hiddenWnd = std::make_unique<HiddenWnd>(*this);
    // A zero-sized window that only receives messages. When it cannot be made, GetHiddenWnd
    // returns null. Flashing, the menu, mouse events and menu commands then do nothing.
    if (!m_hiddenWnd->Create(nullptr, L"TrayWnd", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0)) {
        TVR_LOG_ERR(kLog) << "CTrayIcon::Start | the hidden tray window could not be made.";
        m_hiddenWnd.reset();
    }
}

HWND CTrayIcon::GetHiddenWnd() const { return m_hiddenWnd ? m_hiddenWnd->GetHWND() : nullptr; }

int CTrayIcon::AddIcon() {
    // A second call returns 0 without touching the tray. Each successful add starts online (state
    // 1).
    if (m_added) return 0;
    m_state = 1;
    const int r = m_backend->Add(StateIcon(1));
    if (r) m_added = true;
    return r;
}

void CTrayIcon::RemoveIcon() {
    if (!m_added) return;
    m_backend->Remove();
    m_added = false;
}

// Only 1 and 2 are remembered. The flash's 0 shows the blank slot but leaves m_state as it was, so
// the icon comes back to the right state.
int CTrayIcon::SetIconState(int state) {
    if (!m_added) return 0;
    if (state == 1 || state == 2) m_state = state;
    return m_backend->SetIcon(StateIcon(state));
}

int CTrayIcon::SetTip(const std::wstring& tip) {
    if (tip.empty() || !m_added) return 0;
    // Cut to what the shell's record holds. A 200-character tip keeps its first 126 characters.
    m_tip = tip.substr(0, kMaxTip);
    return m_backend->SetToolTip(QString::fromStdWString(m_tip));
}

int CTrayIcon::ShowBalloon(const std::wstring& text, int timeoutMs, const std::wstring& title, int flags) {
    if (text.empty() || title.empty() || !m_added) return 0;
    // The title is cut at 62 characters and the text at 254. An empty text or title shows nothing.
    return m_backend->ShowMessage(QString::fromStdWString(title.substr(0, kMaxBalloonTitle)),
                                  QString::fromStdWString(text.substr(0, kMaxBalloonText)), flags, timeoutMs);
}

void CTrayIcon::ShowTipsWnd(int timeoutMs, int iconKind, const std::wstring& text, const std::wstring& buttonText) {
    CTipsWnd::Open(m_core, timeoutMs, iconKind, text, buttonText);
}

void CTrayIcon::Flash(bool on) {
    if (!m_added) return;
    const HWND h = GetHiddenWnd();
    if (on) {
        // Every 500 ms a WM_TIMER reaches OnHiddenMessage, which swaps the icon between the state
        // and the blank slot.
        if (h) SetTimer(h, kFlashTimerId, 500);
        return;
    }
    if (h) KillTimer(h, kFlashTimerId);
    // Stopping puts the remembered state back, whichever phase the flash ended on.
    SetIconState(m_state);
}

bool CTrayIcon::DealNotify(CControlUI*, int, const CDuiString& itemName) {
    const HWND h = GetHiddenWnd();
    UINT command = 0;
    if (itemName == L"游戏商店") command = kTrayCmdShop;
    else if (itemName == L"我的游戏") command = kTrayCmdMyGame;
    else if (itemName == L"退出") command = kTrayCmdExit;
    // Unknown item names, and a tray without a hidden window, are left to the menu's caller.
    if (!command || !h) return false;
    // Posted rather than sent, so the command runs from the message loop after the menu's
    // notification has returned.
    DuiLib::PostMessage(h, command, 0, 0);
    return true;
}

void CTrayIcon::TrayCommand(const std::wstring& command) {
    if (ITvrMainWnd* main = MainWnd(m_core)) main->OnTrayCommand(command);
}

void CTrayIcon::ExitApp() {
    if (ITvrMainWnd* main = MainWnd(m_core)) main->ExitApp();
}

LRESULT CTrayIcon::OnHiddenMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    bHandled = true;
    switch (uMsg) {
    case WM_TIMER:
        if (wParam != kFlashTimerId) break;
        // Odd ticks show m_state and even ticks show the blank slot (state 0).
        g_flashPhase ^= 1;
        SetIconState(g_flashPhase == 1 ? m_state : 0);
        return 0;
    case kTrayCallbackMessage:
        // Only the low word is compared, where the shell's mouse message lies.
        switch (lParam & 0xFFFF) {
        case 0x205:  // right button up
            if (const HWND h = GetHiddenWnd()) SetForegroundWindow(h);
            OpenTrayMenu();
            return 0;
        case 0x203:  // left double click: the main window restores or raises its frame
            TrayCommand(L"LButtondBLClk");
            return 0;
        case 0x202:  // left button up
            // A single left click sends an empty command; a double click sends "LButtondBLClk".
            TrayCommand(L"");
            return 0;
        default:
            break;
        }
        break;
    case kTrayCmdShop:
        TrayCommand(L"shop");
        return 0;
    case kTrayCmdMyGame:
        TrayCommand(L"mygame");
        return 0;
    case kTrayCmdExit:
        ExitApp();
        return 0;
    default:
        break;
    }
    bHandled = false;
    return 0;
}

void CTrayIcon::OpenTrayMenu() {
    const HWND h = GetHiddenWnd();
    if (!h) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // The menu opens 50 pixels left of and 125 above the cursor. A cursor at x 30 would give -20,
    // so the menu starts at 5.
    int left = cursor.x - 50;
    if (left < 0) left = 5;
    int top = cursor.y - 125;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    // Keeps the menu's right edge 5 pixels inside the screen's width.
    if (left + kMenuWidth > screenWidth) left = screenWidth - kMenuWidth - 5;
    if (top - kTrayMenuHeight < 0) top = 5;

    auto* menu = new CMenuWnd;
    if (!menu->Init(this, 0, h, POINT{left, top})) {
        delete menu;  // its window was never made
        return;
    }
    // Sets only the size, to the menu's width and 120 pixels high; the position from Init stays.
    SetWindowPos(*menu, nullptr, 0, 0, kMenuWidth, kTrayMenuHeight, SWP_NOMOVE | SWP_NOACTIVATE);
    menu->AddItem(L"name=\"游戏商店\" text=\"游戏商店\" height=\"30\" "
                  L"bkimage=\"file='MainWnd\\btn_menuitem.png' dest='12,7,28,23' source='0,144,16,160'\"");
    menu->AddItem(L"name=\"我的游戏\" text=\"我的游戏\" height=\"30\" "
                  L"bkimage=\"file='MainWnd\\btn_menuitem.png' dest='12,7,28,23' source='0,160,16,176'\"");
    menu->AddItem(L"name=\"退出\" text=\"退出\" height=\"30\"");
}
