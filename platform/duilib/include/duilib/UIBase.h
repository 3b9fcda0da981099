#pragma once
// CWindowWnd: a top-level window of the kit with a message handler. The kit
// turns what happens to the window (creation, moves, sizes, painting, mouse,
// keys, focus, timers, closing) into window messages and calls HandleMessage;
// CWindowWnd::HandleMessage is the default processing (WM_CLOSE destroys the
// window, WM_SYSCOMMAND minimises/maximises/restores/closes, WM_NCHITTEST is
// HTCLIENT, a press on HTCAPTION drags the window, a press on a border code
// resizes it).
//
// Windows are borderless: whatever frame a window shows, it paints itself.
// A window with an owner stays above it; destroying the owner destroys the
// owned windows first. OnFinalMessage runs after the last message
// (WM_NCDESTROY); a window that owns itself deletes itself there.
//
// Threads: all of this runs on the user-interface thread, except PostMessage
// and PostMessageWithRelease, which any thread may call.
#include <functional>
#include <memory>

#include "duilib/UIDefs.h"
#include "duilib/UIString.h"

namespace DuiLib {

class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const;
    operator HWND() const;  // NOLINT

    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window and runs a nested message loop until the window is
    // destroyed; the owner takes no input meanwhile. Returns the code given to
    // the Close that ended it (0 when it ended otherwise), or -1 as UINT when
    // the window does not exist.
    UINT ShowModal();
    // Asks the window to close with a result code (posts WM_CLOSE, wParam = nRet).
    void Close(UINT nRet = IDOK);
    // Centres the window on its owner, or on the screen's work area.
    void CenterWindow();
    void SetIcon(UINT nRes);
    void ResizeClient(int cx = -1, int cy = -1);

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const;
    virtual UINT GetClassStyle() const;
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd);

    HWND m_hWnd = nullptr;

private:
    friend struct WindowAccess;
};

// --- window services (user-interface thread unless stated) -------------------------

// The default processing of a message (what CWindowWnd::HandleMessage does).
LRESULT DefWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
bool IsWindow(HWND hWnd);
bool DestroyWindow(HWND hWnd);
// Any thread. false (and nothing queued) when the window does not exist.
bool PostMessage(HWND hWnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Any thread. Posts a message whose parameters point at memory that release
// frees: release runs on the user-interface thread after the window handled the
// message, or at once (on the caller's thread) when the window does not exist,
// or when the message is dropped because the window went away first. The
// handler must not free the memory itself.
bool PostMessageWithRelease(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, std::function<void()> release);
// Posts a message whose wParam points at *payload; the kit owns the payload
// (see PostMessageWithRelease).
template <class T>
bool PostOwnedMessage(HWND hWnd, UINT uMsg, std::unique_ptr<T> payload, LPARAM lParam = 0) {
    T* raw = payload.release();
    return PostMessageWithRelease(hWnd, uMsg, reinterpret_cast<WPARAM>(raw), lParam, [raw] { delete raw; });
}
// Synchronous; only on the user-interface thread (elsewhere it logs and returns 0).
LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Ends the program's message loop (and any nested loop running in it); the
// host's loop returns nExitCode.
void PostQuitMessage(int nExitCode);

bool ShowWindow(HWND hWnd, int nCmdShow);
bool SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags);
bool MoveWindow(HWND hWnd, int x, int y, int cx, int cy, bool bRepaint = true);
bool GetWindowRect(HWND hWnd, RECT* lpRect);
bool GetClientRect(HWND hWnd, RECT* lpRect);
bool ScreenToClient(HWND hWnd, POINT* lpPoint);
bool ClientToScreen(HWND hWnd, POINT* lpPoint);
bool IsIconic(HWND hWnd);
bool IsZoomed(HWND hWnd);
bool IsWindowVisible(HWND hWnd);
bool IsWindowEnabled(HWND hWnd);
bool EnableWindow(HWND hWnd, bool bEnable);
// The owner of a window, or null.
HWND GetParent(HWND hWnd);
HWND GetWindowOwner(HWND hWnd);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND GetActiveWindow();
bool SetForegroundWindow(HWND hWnd);
bool InvalidateRect(HWND hWnd, const RECT* lpRect, bool bErase = true);
bool UpdateWindow(HWND hWnd);
LONG GetWindowLong(HWND hWnd, int nIndex);
LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong);
int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount);
CDuiString GetWindowText(HWND hWnd);
bool SetWindowText(HWND hWnd, LPCTSTR lpString);
// The class name of a kit window (its GetWindowClassName).
CDuiString GetClassName(HWND hWnd);
// First window of that class (and title, when given), or null.
HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName);

// Window timers: WM_TIMER with wParam = nIDEvent every uElapse ms until killed
// or the window is destroyed. Setting an existing id restarts it.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse);
bool KillTimer(HWND hWnd, UINT_PTR nIDEvent);

// Window regions: the window shows (and takes the mouse) only inside it.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse);
// The window keeps its own copy; the caller still owns (and deletes) hRgn. A
// null region removes the clipping.
int SetWindowRgn(HWND hWnd, HRGN hRgn, bool bRedraw);
bool DeleteObject(HRGN hRgn);
// True when the window has a region and the client point lies outside it.
bool IsPointOutsideRegion(HWND hWnd, POINT ptClient);

DWORD GetTickCount();
bool GetCursorPos(POINT* lpPoint);
int GetSystemMetrics(int nIndex);
using HMONITOR = void*;
HMONITOR MonitorFromWindow(HWND hWnd, DWORD dwFlags);
bool GetMonitorInfo(HMONITOR hMonitor, MONITORINFO* lpmi);
// Test seams: a fixed cursor position, and a fixed primary screen (its
// rectangle and work area, which every monitor query then answers) in place of
// the platform's. Null restores the platform's answer.
void SetCursorPosForTest(const POINT* pt);
void SetScreenForTest(const RECT* screen, const RECT* workArea);
// A blocking message box of the platform; returns IDOK/IDCANCEL/IDYES/IDNO.
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);

// True when the screen can show translucent windows: a compositing manager
// runs (on X11, some client owns the "_NET_WM_CM_S<screen>" selection), or the
// platform always composes (Wayland, offscreen). Without it a layered window
// shows black where it should be clear, so drop shadows are left out. Asked
// afresh at each call (a compositor may start or stop); UI thread only.
bool CanShowTranslucency();
// Tests: 1 or 0 fixes the answer above, -1 asks the screen again.
void OverrideTranslucency(int canShow);

// Renders the window as it would appear on the screen (content clipped to its
// region, layered content for layered windows) into a PNG file. With
// bWithOwnedBelow, the layered windows of the same owner that lie under it (its
// shadow) are drawn first, in a picture covering both.
bool PrintWindowToFile(HWND hWnd, LPCTSTR pStrPngFile, bool bWithLayeredBelow = false);

// Small geometry helpers.
inline bool PtInRect(const RECT* rc, POINT pt) {
    return pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
inline bool IsRectEmpty(const RECT* rc) { return rc->left >= rc->right || rc->top >= rc->bottom; }
bool IntersectRect(RECT* dst, const RECT* a, const RECT* b);
bool UnionRect(RECT* dst, const RECT* a, const RECT* b);
inline void OffsetRect(RECT* rc, int dx, int dy) {
    rc->left += dx;
    rc->right += dx;
    rc->top += dy;
    rc->bottom += dy;
}
inline void SetRect(RECT* rc, int l, int t, int r, int b) {
    rc->left = l;
    rc->top = t;
    rc->right = r;
    rc->bottom = b;
}

}  // namespace DuiLib
