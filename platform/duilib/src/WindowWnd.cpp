/*
 * Emulates a subset of the Win32 window API on top of Qt widgets. Each HWND names a NativeWindow
 * reached through NativeWindow::From, and each function here first checks that lookup and returns
 * a neutral value for a handle with no live window. CWindowWnd creates the widget, delivers
 * WM_CREATE synchronously, runs modal loops and centres windows. The free functions map messages,
 * geometry, focus, timers, text, styles and regions onto widget calls, with QRegion behind HRGN
 * and QScreen behind HMONITOR. Widget work expects the user-interface thread: SendMessage drops
 * calls from other threads, and InvalidateRect queues them onto the application's thread. Test
 * hooks can replace the cursor position and the screen geometry.
 */
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include "duilib/ResourceArchive.h"
#include <QEventLoop>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QCursor>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "NativeWindow.h"
#include "RenderContext.h"
#include "duilib/UIBase.h"
#include "util/Log.h"

namespace DuiLib {

using detail::NativeWindow;

namespace {

constexpr const char* kLog = "DuiLib";

// True only when an application exists and the caller is on its thread; calls that touch widgets
// check this first.
bool OnUiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

}  // namespace

// The object behind an HRGN. The Create*Rgn functions allocate it and DeleteObject frees it.
struct HRGN__ {
    QRegion region;
};

// --- CWindowWnd ------------------------------------------------------------------

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    // A window still live when this object dies is abandoned before the handle is cleared.
    if (NativeWindow* w = NativeWindow::From(m_hWnd)) w->Abandon();
    m_hWnd = nullptr;
}

HWND CWindowWnd::GetHWND() const { return m_hWnd; }
CWindowWnd::operator HWND() const { return m_hWnd; }

LPCTSTR CWindowWnd::GetSuperClassName() const { return nullptr; }
UINT CWindowWnd::GetClassStyle() const { return 0; }
LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}
void CWindowWnd::OnFinalMessage(HWND) {}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                        HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                  hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy, HMENU) {
    if (!OnUiThread()) {
        TVR_LOG_ERR(kLog) << "CWindowWnd::Create | not on the user-interface thread (or no application)";
        return nullptr;
    }
    // Calling Create again while the window is live returns the existing handle.
    if (NativeWindow::From(m_hWnd)) return m_hWnd;
    // The owner stays null when hwndParent names no live window.
    NativeWindow* owner = NativeWindow::From(hwndParent);
    auto* w = new NativeWindow(this, owner, dwStyle, dwExStyle);
    w->classStyle = GetClassStyle();
    w->className = GetWindowClassName();
    w->title = pstrName;
    w->setWindowTitle(ToQString(pstrName));
    m_hWnd = w->hwnd();
    // The requested rectangle is the window's before WM_CREATE; a default position
    // or size is the origin and nothing.
    const int px = x == CW_USEDEFAULT ? 0 : x;
    const int py = y == CW_USEDEFAULT ? 0 : y;
    const int pw = cx == CW_USEDEFAULT ? 0 : std::max(0, cx);
    const int ph = cy == CW_USEDEFAULT ? 0 : std::max(0, cy);
    w->InitGeometry(RECT{px, py, px + pw, py + ph});
    // The handle is copied because the WM_CREATE handler may destroy the window or delete this
    // object; the checks below use only the copy.
    const HWND hWnd = m_hWnd;
    const LRESULT created = w->Send(WM_CREATE, 0, 0);
    if (!NativeWindow::From(hWnd)) return nullptr;  // destroyed by its own handler
    if (created == -1) {
        // A refused creation returns no window; the object stays the caller's.
        w->Abandon();
        m_hWnd = nullptr;
        return nullptr;
    }
    // Showing happens only after a successful creation. Showing can also destroy the window, so
    // the handle is checked once more.
    if (dwStyle & WS_VISIBLE) w->DoShow(SW_SHOWNORMAL);
    return NativeWindow::From(hWnd) ? hWnd : nullptr;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle) {
    return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, nullptr);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    DuiLib::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    NativeWindow* w = NativeWindow::From(m_hWnd);
    // A dead handle yields -1 cast to unsigned.
    if (!w) return static_cast<UINT>(-1);
    const HWND hWnd = m_hWnd;
    const HWND hOwner = w->ownerHwnd;
    // The state is shared with the window, so ended and result stay readable even if the window is
    // destroyed during the loop.
    auto state = std::make_shared<detail::ModalState>();
    w->modal = state;
    // The owner's earlier enabled state is restored afterward rather than forced on, so an owner
    // that was already disabled stays disabled.
    const bool ownerWasEnabled = IsWindowEnabled(hOwner);
    if (hOwner) EnableWindow(hOwner, false);
    w->DoShow(SW_SHOWNORMAL);
    QEventLoop loop;
    state->loop = &loop;
    // The window may have been closed while it was being shown.
    if (!state->ended && NativeWindow::From(hWnd)) loop.exec(QEventLoop::DialogExec);
    state->loop = nullptr;
    // `this` may be gone (a window that deletes itself): only locals from here.
    if (hOwner && NativeWindow::From(hOwner)) {
        EnableWindow(hOwner, ownerWasEnabled);
        SetFocus(hOwner);
    }
    return state->result;
}

void CWindowWnd::Close(UINT nRet) {
    // The message is posted, not sent, so the close runs later from the event queue with nRet as
    // wParam.
    if (NativeWindow::From(m_hWnd)) DuiLib::PostMessage(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
    NativeWindow* w = NativeWindow::From(m_hWnd);
    if (!w) return;
    const RECT rc = w->WindowRect();
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    MONITORINFO mi;
    GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    RECT area = mi.rcWork;
    NativeWindow* owner = NativeWindow::From(w->ownerHwnd);
    RECT center = area;
    if (owner && owner->isVisible() && !owner->isMinimized()) center = owner->WindowRect();
    // The window is centred over a visible, non-minimised owner, or else over the monitor's work
    // area. For example, a 400x300 window over a work area of 0,0 to 1920,1040 lands at (760,370).
    int x = (center.left + center.right) / 2 - width / 2;
    int y = (center.top + center.bottom) / 2 - height / 2;
    // Keep the window on the work area.
    if (x + width > area.right) x = area.right - width;
    if (y + height > area.bottom) y = area.bottom - height;
    // The left and top clamps run last, so a window larger than the work area is pinned to its
    // top-left corner.
    x = std::max<int>(x, area.left);
    y = std::max<int>(y, area.top);
    w->SetPos(x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
    // An icon resource is the picture "res/<number>.png" of the skin archive.
    NativeWindow* widget = NativeWindow::From(m_hWnd);
    std::string data;
    if (!widget || !ResourceArchive::ReadResource(L"res/" + std::to_wstring(nRes) + L".png", data)) return;
    QPixmap picture;
    // If the window is missing, the resource is missing or the picture fails to decode as PNG, the
    // icon is left unchanged.
    if (picture.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<uint>(data.size()), "PNG"))
        widget->setWindowIcon(QIcon(picture));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    NativeWindow* w = NativeWindow::From(m_hWnd);
    if (!w) return;
    const RECT rc = w->WindowRect();
    // A negative size keeps the current width or height. The client size equals the window size
    // here because GetClientRect is derived from WindowRect.
    if (cx < 0) cx = rc.right - rc.left;
    if (cy < 0) cy = rc.bottom - rc.top;
    w->SetPos(0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DuiLib::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The bool result of the free PostMessage is turned into 1 or 0.
    return DuiLib::PostMessage(m_hWnd, uMsg, wParam, lParam) ? 1 : 0;
}

// --- window services ---------------------------------------------------------------

LRESULT DefWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Default handling for unclaimed messages. WM_CLOSE destroys the window, system commands
    // become show states, Alt+F4 becomes SC_CLOSE, and presses on the caption or border start a
    // move or resize drag.
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return 0;
    switch (uMsg) {
    case WM_CLOSE:
        w->Destroy();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before matching.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: w->Send(WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: w->DoShow(SW_MINIMIZE); break;
        case SC_MAXIMIZE: w->DoShow(SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: w->DoShow(SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4) w->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCLBUTTONDOWN:
        if (static_cast<LRESULT>(wParam) == HTCAPTION ||
            (static_cast<LRESULT>(wParam) >= HTLEFT && static_cast<LRESULT>(wParam) <= HTBOTTOMRIGHT)) {
            w->BeginDrag(static_cast<int>(wParam), QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        }
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // Double-clicking the caption toggles between maximised and restored, but only for windows
        // with WS_MAXIMIZEBOX.
        if (static_cast<LRESULT>(wParam) == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
            w->Send(WM_SYSCOMMAND, w->isMaximized() ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_NCACTIVATE:
        return 1;
    default:
        return 0;
    }
}

bool IsWindow(HWND hWnd) { return NativeWindow::From(hWnd) != nullptr; }

bool DestroyWindow(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    w->Destroy();
    return true;
}

bool PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return NativeWindow::Post(hWnd, uMsg, wParam, lParam, nullptr);
}

bool PostMessageWithRelease(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, std::function<void()> release) {
    return NativeWindow::Post(hWnd, uMsg, wParam, lParam, std::move(release));
}

LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!OnUiThread()) {
        TVR_LOG_ERR(kLog) << "SendMessage | message " << uMsg << " sent from another thread; dropped";
        return 0;
    }
    NativeWindow* w = NativeWindow::From(hWnd);
    return w ? w->Send(uMsg, wParam, lParam) : 0;
}

void PostQuitMessage(int nExitCode) {
    if (qApp) QCoreApplication::exit(nExitCode);
}

bool ShowWindow(HWND hWnd, int nCmdShow) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    const bool was = w->isVisible();
    w->DoShow(nCmdShow);
    // Returns whether the window was visible before the call, not whether the call succeeded.
    return was;
}

bool SetWindowPos(HWND hWnd, HWND, int x, int y, int cx, int cy, UINT uFlags) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    w->SetPos(x, y, cx, cy, uFlags);
    return true;
}

bool MoveWindow(HWND hWnd, int x, int y, int cx, int cy, bool) {
    return SetWindowPos(hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowRect(HWND hWnd, RECT* lpRect) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w || !lpRect) return false;
    *lpRect = w->WindowRect();
    return true;
}

bool GetClientRect(HWND hWnd, RECT* lpRect) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w || !lpRect) return false;
    const RECT rc = w->WindowRect();
    *lpRect = RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top};
    return true;
}

bool ScreenToClient(HWND hWnd, POINT* pt) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w || !pt) return false;
    const RECT rc = w->WindowRect();
    pt->x -= rc.left;
    pt->y -= rc.top;
    return true;
}

bool ClientToScreen(HWND hWnd, POINT* pt) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w || !pt) return false;
    const RECT rc = w->WindowRect();
    pt->x += rc.left;
    pt->y += rc.top;
    return true;
}

bool IsIconic(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w && w->isMinimized();
}

bool IsZoomed(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w && w->isMaximized();
}

bool IsWindowVisible(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w && w->isVisible();
}

bool IsWindowEnabled(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w && w->inputEnabled;
}

bool EnableWindow(HWND hWnd, bool bEnable) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    // Returns whether the window was disabled before. WM_ENABLE is sent, and WS_DISABLED updated,
    // only when the state actually changes.
    const bool wasDisabled = !w->inputEnabled;
    if (w->inputEnabled != bEnable) {
        w->inputEnabled = bEnable;
        if (bEnable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
        w->Send(WM_ENABLE, bEnable ? 1 : 0, 0);
    }
    return wasDisabled;
}

HWND GetParent(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    // An owner that has since been destroyed reads as no parent.
    return w && NativeWindow::From(w->ownerHwnd) ? w->ownerHwnd : nullptr;
}

HWND GetWindowOwner(HWND hWnd) { return GetParent(hWnd); }

HWND GetFocus() {
    // Focus is tracked per top-level window. The active Qt window is matched against live windows,
    // so any other active widget gives null.
    QWidget* active = QApplication::activeWindow();
    for (NativeWindow* w : NativeWindow::LiveWindows())
        if (w == active) return w->hwnd();
    return nullptr;
}

HWND GetActiveWindow() { return GetFocus(); }

HWND SetFocus(HWND hWnd) {
    HWND before = GetFocus();
    if (NativeWindow* w = NativeWindow::From(hWnd)) {
        w->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }
    return before;
}

bool SetForegroundWindow(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    w->RaiseInBand();
    w->activateWindow();
    return true;
}

bool InvalidateRect(HWND hWnd, const RECT* lpRect, bool) {
    if (!OnUiThread()) {
        // Repaint requests from other threads are carried to the window's thread.
        const RECT rc = lpRect ? *lpRect : RECT{};
        const bool whole = lpRect == nullptr;
        if (!qApp) return false;
        QMetaObject::invokeMethod(
            qApp,
            [hWnd, rc, whole] {
                if (NativeWindow* w = NativeWindow::From(hWnd)) {
                    if (whole) w->update();
                    else w->update(ToQRect(rc));
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    if (lpRect) w->update(ToQRect(*lpRect));
    else w->update();
    return true;
}

bool UpdateWindow(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    w->repaint();
    return true;
}

LONG GetWindowLong(HWND hWnd, int nIndex) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return 0;
    if (nIndex == GWL_STYLE) {
        // The visible, minimised and maximised bits come from the widget's current state, not from
        // the stored style.
        DWORD s = w->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        if (w->isVisible()) s |= WS_VISIBLE;
        if (w->isMinimized()) s |= WS_MINIMIZE;
        if (w->isMaximized()) s |= WS_MAXIMIZE;
        return static_cast<LONG>(s);
    }
    if (nIndex == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return 0;
    const LONG old = GetWindowLong(hWnd, nIndex);
    // Styles are kept for the windows' own tests; the platform window stays
    // frameless, and the layered/tool kinds are fixed at creation.
    if (nIndex == GWL_STYLE) w->style = static_cast<DWORD>(dwNewLong);
    else if (nIndex == GWL_EXSTYLE) w->exStyle = (w->exStyle & WS_EX_LAYERED) | (static_cast<DWORD>(dwNewLong) & ~WS_EX_LAYERED);
    return old;
}

CDuiString GetWindowText(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w ? w->title : CDuiString();
}

int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    const CDuiString t = GetWindowText(hWnd);
    // Copies at most nMaxCount-1 characters and always adds a terminator; a 10-character title
    // into a buffer of 5 gives 4 characters and returns 4.
    const int n = std::min(t.GetLength(), nMaxCount - 1);
    std::wmemcpy(lpString, t.GetData(), static_cast<size_t>(n));
    lpString[n] = L'\0';
    return n;
}

bool SetWindowText(HWND hWnd, LPCTSTR lpString) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    w->title = lpString;
    w->setWindowTitle(ToQString(lpString));
    return true;
}

CDuiString GetClassName(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w ? w->className : CDuiString();
}

HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName) {
    // Returns the first live window that matches both given criteria, and a null criterion matches
    // any window.
    for (NativeWindow* w : NativeWindow::LiveWindows()) {
        if (lpClassName && w->className != lpClassName) continue;
        if (lpWindowName && w->title != lpWindowName) continue;
        return w->hwnd();
    }
    return nullptr;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w ? w->SetTimer(nIDEvent, uElapse) : 0;
}

bool KillTimer(HWND hWnd, UINT_PTR nIDEvent) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w && w->KillTimer(nIDEvent);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new HRGN__;
    // A negative width or height becomes zero, which gives an empty region.
    r->region = QRegion(left, top, std::max(0, right - left), std::max(0, bottom - top));
    return r;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse) {
    auto* r = new HRGN__;
    const int w = std::max(0, right - left);
    const int h = std::max(0, bottom - top);
    if (widthEllipse <= 0 || heightEllipse <= 0) {
        r->region = QRegion(left, top, w, h);
        return r;
    }
    // Rasterise the rounded rectangle into a pixel mask: a region follows pixels.
    QImage mask(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        QPainterPath path;
        // The ellipse width and height are halved into the radii that Qt expects.
        path.addRoundedRect(QRectF(0, 0, w, h), widthEllipse / 2.0, heightEllipse / 2.0);
        p.fillPath(path, Qt::black);
    }
    QRegion region;
    // Each row is scanned for runs of pixels at least half opaque, and each run adds a
    // one-pixel-tall rectangle offset by left and top.
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            while (x < w && qAlpha(mask.pixel(x, y)) < 128) ++x;
            const int start = x;
            while (x < w && qAlpha(mask.pixel(x, y)) >= 128) ++x;
            if (x > start) region += QRect(left + start, top + y, x - start, 1);
        }
    }
    r->region = region;
    return r;
}

int SetWindowRgn(HWND hWnd, HRGN hRgn, bool bRedraw) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return 0;
    // A null region removes the window's shape.
    if (hRgn) w->region = hRgn->region;
    else w->region.reset();
    w->ApplyMask();
    if (bRedraw) w->update();
    return 1;
}

bool DeleteObject(HRGN hRgn) {
    delete hRgn;
    // Returns false for a null handle and true otherwise.
    return hRgn != nullptr;
}

bool IsPointOutsideRegion(HWND hWnd, POINT ptClient) {
    NativeWindow* w = NativeWindow::From(hWnd);
    // When no region is set, no point counts as outside.
    return w && w->region && !w->region->contains(QPoint(ptClient.x, ptClient.y));
}

DWORD GetTickCount() {
    using namespace std::chrono;
    // Milliseconds from a steady clock, truncated to 32 bits, so the value wraps around like a
    // tick count.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
// Test seams (user-interface thread).
std::optional<POINT> g_cursorForTest;
std::optional<std::pair<RECT, RECT>> g_screenForTest;
}  // namespace

void SetCursorPosForTest(const POINT* pt) {
    // A null pointer goes back to the real cursor position.
    if (pt) g_cursorForTest = *pt;
    else g_cursorForTest.reset();
}

void SetScreenForTest(const RECT* screen, const RECT* workArea) {
    // Both rectangles are required; if either is null, the real screens are used again.
    if (screen && workArea) g_screenForTest = std::make_pair(*screen, *workArea);
    else g_screenForTest.reset();
}

bool GetCursorPos(POINT* lpPoint) {
    if (!lpPoint) return false;
    if (g_cursorForTest) {
        *lpPoint = *g_cursorForTest;
        return true;
    }
    const QPoint p = QCursor::pos();
    lpPoint->x = p.x();
    lpPoint->y = p.y();
    return true;
}

int GetSystemMetrics(int nIndex) {
    if (g_screenForTest) {
        const RECT& r = g_screenForTest->first;
        if (nIndex == SM_CXSCREEN) return r.right - r.left;
        if (nIndex == SM_CYSCREEN) return r.bottom - r.top;
        // Only screen width and height are answered; any other index returns 0.
        return 0;
    }
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 0;
    if (nIndex == SM_CXSCREEN) return s->geometry().width();
    if (nIndex == SM_CYSCREEN) return s->geometry().height();
    return 0;
}

HMONITOR MonitorFromWindow(HWND hWnd, DWORD) {
    NativeWindow* w = NativeWindow::From(hWnd);
    QScreen* s = w ? w->screen() : nullptr;
    if (!s) s = QGuiApplication::primaryScreen();
    // The HMONITOR is the window's QScreen pointer, or the primary screen when the window has
    // none.
    return s;
}

bool GetMonitorInfo(HMONITOR hMonitor, MONITORINFO* lpmi) {
    auto* s = static_cast<QScreen*>(hMonitor);
    if (!lpmi) return false;
    if (g_screenForTest) {
        lpmi->rcMonitor = g_screenForTest->first;
        lpmi->rcWork = g_screenForTest->second;
        // Under the test hook, the screen always counts as primary.
        lpmi->dwFlags = 1;
        return true;
    }
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return false;
    lpmi->rcMonitor = FromQRect(s->geometry());
    lpmi->rcWork = FromQRect(s->availableGeometry());
    lpmi->dwFlags = s == QGuiApplication::primaryScreen() ? 1 : 0;
    return true;
}

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType) {
    // Off the user-interface thread, no box is shown and the call reads as cancelled.
    if (!OnUiThread()) return IDCANCEL;
    QMessageBox box(NativeWindow::From(hWnd));
    box.setText(ToQString(lpText));
    box.setWindowTitle(ToQString(lpCaption));
    // Only the error and warning icons are mapped. Button sets other than OK/Cancel and Yes/No
    // fall back to a single OK button.
    if ((uType & 0xF0) == MB_ICONERROR) box.setIcon(QMessageBox::Critical);
    else if ((uType & 0xF0) == MB_ICONWARNING) box.setIcon(QMessageBox::Warning);
    switch (uType & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    if (!box.parentWidget()) {
        // No owner (the frame is in the tray, or gone): nothing holds the box
        // up, so it comes to the front on its own.
        box.show();
        box.raise();
        box.activateWindow();
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

bool PrintWindowToFile(HWND hWnd, LPCTSTR pStrPngFile, bool bWithLayeredBelow) {
    NativeWindow* w = NativeWindow::From(hWnd);
    if (!w) return false;
    std::vector<NativeWindow*> layers;
    const std::vector<NativeWindow*> live = NativeWindow::LiveWindows();
    if (bWithLayeredBelow) {
        for (NativeWindow* o : live) {
            if (o == w) break;  // only windows created before it lie under it
            QRect overlap = ToQRect(o->WindowRect()) & ToQRect(w->WindowRect());
            // Only visible layered windows with the same owner that overlap the target are drawn
            // beneath it.
            if ((o->exStyle & WS_EX_LAYERED) && o->ownerHwnd == w->ownerHwnd && o->isVisible() && !overlap.isEmpty())
                layers.push_back(o);
        }
    }
    layers.push_back(w);
    QRect bounds;
    for (NativeWindow* o : layers) bounds |= ToQRect(o->WindowRect());
    // bounds is the union of all layer rectangles, and each layer is drawn at its offset inside
    // it.
    if (bounds.isEmpty()) return false;
    QImage canvas(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    for (NativeWindow* o : layers) {
        const RECT rc = o->WindowRect();
        const QPoint at(rc.left - bounds.left(), rc.top - bounds.top());
        if (o->exStyle & WS_EX_LAYERED) {
            // Layered windows are drawn from their stored image. Other windows are grabbed from
            // the widget and clipped to their window region, if one is set.
            p.drawImage(at, o->layered);
            continue;
        }
        const QPixmap shot = o->grab(QRect(0, 0, rc.right - rc.left, rc.bottom - rc.top));
        p.save();
        if (o->region) p.setClipRegion(o->region->translated(at));
        p.drawPixmap(at, shot);
        p.restore();
    }
    p.end();
    return canvas.save(ToQString(pStrPngFile), "PNG");
}

bool IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch or do not meet give an empty result and return false.
    if (r.left >= r.right || r.top >= r.bottom) {
        *dst = RECT{};
        return false;
    }
    *dst = r;
    return true;
}

bool UnionRect(RECT* dst, const RECT* a, const RECT* b) {
    // An empty rectangle is ignored, so the union of an empty rectangle and a non-empty one is the
    // non-empty one.
    if (IsRectEmpty(a)) {
        *dst = *b;
    } else if (IsRectEmpty(b)) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(dst);
}

}  // namespace DuiLib
