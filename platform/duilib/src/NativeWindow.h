#pragma once
// The platform window behind a window handle: a frameless top-level QWidget that
// turns Qt's events into the kit's window messages for its CWindowWnd.
// Internal to the kit. User-interface thread only, except the registry
// functions marked otherwise.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "duilib/UIBase.h"

class QEventLoop;

namespace DuiLib {

class CPaintManagerUI;

// Calls the protected members of CWindowWnd for the kit.
struct WindowAccess {
    static LRESULT Handle(CWindowWnd* w, UINT m, WPARAM wp, LPARAM lp) { return w->HandleMessage(m, wp, lp); }
    static void Final(CWindowWnd* w, HWND h) { w->OnFinalMessage(h); }
    static UINT ClassStyle(const CWindowWnd* w) { return w->GetClassStyle(); }
    static LPCTSTR ClassName(const CWindowWnd* w) { return w->GetWindowClassName(); }
    static void SetHwnd(CWindowWnd* w, HWND h) { w->m_hWnd = h; }
};

namespace detail {

struct ModalState {
    QEventLoop* loop = nullptr;
    UINT result = 0;
    bool ended = false;
};

// What a paint in progress offers the paint manager.
struct PaintInProgress {
    HDC hdc = nullptr;
    RECT rcPaint;
};

class NativeWindow final : public QWidget {
public:
    NativeWindow(CWindowWnd* wnd, NativeWindow* owner, DWORD style, DWORD exStyle);
    ~NativeWindow() override;

    HWND hwnd() const { return reinterpret_cast<HWND>(const_cast<NativeWindow*>(this)); }
    // The live window of a handle, or null (user-interface thread).
    static NativeWindow* From(HWND hWnd);
    // Any thread: queues a message; false when the window is gone.
    static bool Post(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, std::function<void()> release);
    // Live windows in creation order.
    static std::vector<NativeWindow*> LiveWindows();

    // Sends a message to the window's handler (no filters).
    LRESULT Send(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Delivers a queued or input message: pre-message filters first.
    LRESULT Deliver(UINT uMsg, WPARAM wParam, LPARAM lParam, bool* consumed = nullptr);
    void Destroy();
    // Runs fn as if it were a message of this window: a destruction that fn
    // causes completes (WM_NCDESTROY, OnFinalMessage) only after fn returned.
    void RunGuarded(const std::function<void()>& fn);
    // Destroys the window without telling its (dying) window object.
    void Abandon();
    bool IsDestroyed() const { return m_wnd == nullptr && m_destroying; }

    // Geometry as the window's messages saw it last.
    RECT WindowRect() const { return m_rc; }
    void SetPos(int x, int y, int cx, int cy, UINT flags);
    // The geometry before WM_CREATE: recorded without messages.
    void InitGeometry(const RECT& rc);
    void DoShow(int nCmdShow);
    // Makes the platform window transient for its owner's (X11:
    // WM_TRANSIENT_FOR), so that the window manager keeps it above the owner.
    // Done before each map: the platform writes the tie when it maps.
    void TieToOwner();
    // The window to bring forward when this one is clicked while disabled: of
    // its visible owned windows (shadows aside) the modal one, else the one
    // made last, and of that one's owned windows the same, down the chain.
    // Null when it owns none.
    NativeWindow* FrontOwned() const;
    // Raises the visible windows it owns above it (after it was shown again),
    // and gives a modal one among them the focus.
    void RaiseOwned();
    // Raises and activates FrontOwned (a click on, or the activation of, a
    // window a modal box disables).
    void BringBoxForward();
    // Raises the window to the top of its band: a window that is not topmost
    // stays below the shown topmost ones. Nothing on the offscreen platform.
    void RaiseInBand();
    // Sets the platform window's mask from the region (SetWindowRgn), cut to
    // the painted pixels while the window is shaped (see UpdateShape). Nothing
    // on the offscreen platform.
    void ApplyMask();

    DWORD style = 0;
    DWORD exStyle = 0;
    UINT classStyle = 0;
    CDuiString className;
    CDuiString title;
    bool inputEnabled = true;
    CPaintManagerUI* paintManager = nullptr;
    std::shared_ptr<ModalState> modal;
    std::optional<QRegion> region;
    QImage layered;
    PaintInProgress paint;
    HWND ownerHwnd = nullptr;

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
    bool KillTimer(UINT_PTR id);

    // Starts dragging the window (HTCAPTION) or one of its borders (HT* codes).
    void BeginDrag(int hitCode, QPoint globalPos);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Final();
    void SyncGeometryFromPlatform();
    LRESULT HitTest(QPoint globalPos);
    void MouseButton(QMouseEvent* e, bool down, bool dbl);
    // A press or double click: in the client area the button message, on the
    // frame (by the window's hit test) the non-client one of the left button.
    void MouseDown(QMouseEvent* e, bool dbl);
    // A translucent window on an X11 screen without a compositor: the screen
    // shows its clear pixels black, so the window is cut to its opaque ones.
    bool ShapesToPixels() const;
    // Renders the window and, when its opaque pixels changed, re-cuts it (or
    // drops the cut once a compositor runs). Queued after paints, never run
    // inside one: the render paints the window again.
    void UpdateShape();
    void QueueShapeUpdate();

    CWindowWnd* m_wnd;
    bool m_destroyStarted = false;
    bool m_destroying = false;  // the handle is dead (after WM_DESTROY)
    bool m_inDestructor = false;
    bool m_finalPending = false;
    int m_depth = 0;
    RECT m_rc;
    std::map<UINT_PTR, int> m_timers;  // id -> Qt timer id
    std::map<int, UINT_PTR> m_timerIds;
    int m_dragHit = 0;
    QPoint m_dragStartGlobal;
    QRect m_dragStartGeom;
    bool m_mouseInside = false;
    std::optional<QRegion> m_shape;  // the opaque pixels while the window is cut to them
    bool m_shapeQueued = false;
    bool m_shaping = false;  // rendering for the shape: its paints queue nothing
    bool m_raiseOwnedOnPaint = false;  // shown again: raise the owned windows once on the screen
};

// The offscreen platform (tests, grabs) has no stacking and no window masks.
bool Offscreen();

// Translates a Qt key to a virtual key (0 when there is none).
WPARAM VirtualKeyFromQt(int qtKey);
WORD KeyStateFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);

}  // namespace detail
}  // namespace DuiLib
