#include "NativeWindow.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <mutex>
#include <vector>

#include "RenderContext.h"
#include "duilib/UIManager.h"
#include "util/Log.h"

namespace DuiLib::detail {
namespace {

constexpr const char* kLog = "DuiLib";

// The live windows, in creation order. Guarded by g_lock because PostMessage
// checks a handle from any thread; everything else touches it on the
// user-interface thread.
std::mutex g_lock;
std::vector<NativeWindow*> g_windows;
// The window that has the keyboard focus (user-interface thread).
NativeWindow* g_focus = nullptr;
bool g_focusHooked = false;

bool IsLiveLocked(const NativeWindow* w) {
    return std::find(g_windows.begin(), g_windows.end(), w) != g_windows.end();
}

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A queued window message. The release function runs when the event is
// destroyed: after delivery, or when Qt drops it with its window.
class MessageEvent final : public QEvent {
public:
    MessageEvent(UINT m, WPARAM w, LPARAM l, std::function<void()> r)
        : QEvent(kMessageEvent), msg(m), wParam(w), lParam(l), release(std::move(r)) {}
    ~MessageEvent() override {
        if (release) release();
    }
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::function<void()> release;
};

NativeWindow* FindByQWindow(QWindow* qw) {
    if (!qw) return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    for (NativeWindow* w : g_windows)
        if (w->windowHandle() == qw) return w;
    return nullptr;
}

// Keyboard focus moved between top-level windows: the old one is told first
// (WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS with the new window), then the new
// one (the same with WM_SETFOCUS and the old window).
void OnFocusWindowChanged(QWindow* now) {
    NativeWindow* next = FindByQWindow(now);
    NativeWindow* old = NativeWindow::From(reinterpret_cast<HWND>(g_focus));
    if (old == next) return;
    g_focus = next;
    HWND hNext = next ? next->hwnd() : nullptr;
    HWND hOld = old ? old->hwnd() : nullptr;
    if (old) {
        old->Send(WM_NCACTIVATE, 0, 0);
        if (NativeWindow::From(hOld)) old->Send(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hNext));
        if (NativeWindow::From(hOld)) old->Send(WM_KILLFOCUS, reinterpret_cast<WPARAM>(hNext), 0);
    }
    if (next && NativeWindow::From(hNext)) {
        next->Send(WM_NCACTIVATE, 1, 0);
        if (NativeWindow::From(hNext)) next->Send(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(hOld));
        if (NativeWindow::From(hNext)) next->Send(WM_SETFOCUS, reinterpret_cast<WPARAM>(hOld), 0);
    }
}

Qt::Edges EdgesOfHit(int hit) {
    switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape CursorOfHit(LRESULT hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

bool IsInputEvent(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return true;
    default: return false;
    }
}

// Pixels at least half opaque: a faint shadow would show as a dark band, not as
// a shadow, on a screen that cannot blend it.
QRegion OpaquePixels(const QImage& pixels) {
    return QRegion(QBitmap::fromImage(pixels.createAlphaMask(Qt::ThresholdAlphaDither | Qt::MonoOnly)));
}

// The platform window's kind. A window with an owner is a dialog of it: the
// window manager keeps it above its owner, also when the owner is clicked,
// because it is transient for the owner (X11: WM_TRANSIENT_FOR, which Qt
// writes only for the dialog-like kinds, never for a plain Qt::Window).
Qt::WindowFlags KindOf(bool owned, DWORD exStyle) {
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    else flags |= owned ? Qt::Dialog : Qt::Window;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

bool OnX11() {
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    return xcb;
}

}  // namespace

bool Offscreen() {
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    return offscreen;
}

NativeWindow::NativeWindow(CWindowWnd* wnd, NativeWindow* owner, DWORD st, DWORD exSt)
    : QWidget(owner, KindOf(owner != nullptr, exSt)),
      style(st), exStyle(exSt), ownerHwnd(owner ? owner->hwnd() : nullptr), m_wnd(wnd) {
    if (exStyle & WS_EX_LAYERED) {
        // A layered window shows exactly the picture it was given, alpha included,
        // and never takes the focus from the window it serves.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_windows.push_back(this);
    }
    if (!g_focusHooked && qApp) {
        g_focusHooked = true;
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &OnFocusWindowChanged);
    }
}

NativeWindow::~NativeWindow() {
    // Deleted by Qt without going through DestroyWindow (its owner's widget went
    // first, or the application is ending): run the end of life now, so that the
    // window object hears of it.
    m_inDestructor = true;
    if (!m_destroyStarted) {
        m_depth = 0;
        Destroy();
    } else if (m_finalPending) {
        m_depth = 0;
        Final();
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), this), g_windows.end());
    if (g_focus == this) g_focus = nullptr;
}

NativeWindow* NativeWindow::From(HWND hWnd) {
    if (!hWnd) return nullptr;
    auto* w = reinterpret_cast<NativeWindow*>(hWnd);
    std::lock_guard<std::mutex> lock(g_lock);
    if (!IsLiveLocked(w) || w->m_destroying) return nullptr;
    return w;
}

bool NativeWindow::Post(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, std::function<void()> release) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto* w = reinterpret_cast<NativeWindow*>(hWnd);
        if (hWnd && IsLiveLocked(w) && !w->m_destroying) {
            // Posted under the lock: the window cannot be unregistered (and later
            // deleted) between the check and the post.
            QCoreApplication::postEvent(w, new MessageEvent(uMsg, wParam, lParam, std::move(release)));
            return true;
        }
    }
    if (release) release();
    return false;
}

std::vector<NativeWindow*> NativeWindow::LiveWindows() {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<NativeWindow*> out;
    for (NativeWindow* w : g_windows)
        if (!w->m_destroying) out.push_back(w);
    return out;
}

LRESULT NativeWindow::Send(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_wnd) return 0;
    ++m_depth;
    LRESULT r = WindowAccess::Handle(m_wnd, uMsg, wParam, lParam);
    --m_depth;
    if (m_depth == 0 && m_finalPending) Final();
    return r;
}

LRESULT NativeWindow::Deliver(UINT uMsg, WPARAM wParam, LPARAM lParam, bool* consumed) {
    if (consumed) *consumed = false;
    if (!m_wnd || m_destroying) return 0;
    if (paintManager) {
        LRESULT lRes = 0;
        ++m_depth;
        bool handled = paintManager->PreMessageHandler(uMsg, wParam, lParam, lRes);
        --m_depth;
        if (m_depth == 0 && m_finalPending) {
            Final();
            if (consumed) *consumed = true;
            return lRes;
        }
        if (handled) {
            if (consumed) *consumed = true;
            return lRes;
        }
        if (!m_wnd || m_destroying) return 0;
    }
    return Send(uMsg, wParam, lParam);
}

void NativeWindow::RunGuarded(const std::function<void()>& fn) {
    ++m_depth;
    fn();
    --m_depth;
    if (m_depth == 0 && m_finalPending) Final();
}

void NativeWindow::Destroy() {
    if (m_destroyStarted) return;
    m_destroyStarted = true;
    // Owned windows go first, as they would with the platform's own windows.
    for (NativeWindow* w : LiveWindows())
        if (w != this && w->ownerHwnd == hwnd()) w->Destroy();
    hide();
    // WM_DESTROY still sees a valid handle; afterwards the handle is dead.
    Send(WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        m_destroying = true;
        if (g_focus == this) g_focus = nullptr;
    }
    for (auto& [id, qid] : m_timers) killTimer(qid);
    m_timers.clear();
    m_timerIds.clear();
    if (m_depth > 0) m_finalPending = true;  // the window's own handler is still running
    else Final();
}

void NativeWindow::Abandon() {
    // The window object is going away without the window: it hears nothing more.
    m_wnd = nullptr;
    paintManager = nullptr;
    Destroy();
}

void NativeWindow::Final() {
    m_finalPending = false;
    CWindowWnd* wnd = m_wnd;
    if (wnd) {
        ++m_depth;
        WindowAccess::Handle(wnd, WM_NCDESTROY, 0, 0);
        --m_depth;
    }
    m_wnd = nullptr;
    paintManager = nullptr;
    if (wnd) {
        WindowAccess::SetHwnd(wnd, nullptr);
        WindowAccess::Final(wnd, hwnd());
    }
    if (modal) {
        modal->ended = true;
        if (modal->loop) modal->loop->quit();
    }
    if (!m_inDestructor) deleteLater();
}

void NativeWindow::SetPos(int x, int y, int cx, int cy, UINT flags) {
    RECT n = m_rc;
    if (!(flags & SWP_NOMOVE)) {
        n.right = x + (m_rc.right - m_rc.left);
        n.bottom = y + (m_rc.bottom - m_rc.top);
        n.left = x;
        n.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        n.right = n.left + std::max(0, cx);
        n.bottom = n.top + std::max(0, cy);
    }
    const bool moved = n.left != m_rc.left || n.top != m_rc.top;
    const bool sized = (n.right - n.left) != (m_rc.right - m_rc.left) || (n.bottom - n.top) != (m_rc.bottom - m_rc.top);
    m_rc = n;
    const int w = std::max<int>(1, n.right - n.left);
    const int h = std::max<int>(1, n.bottom - n.top);
    if (QRect(n.left, n.top, w, h) != geometry()) setGeometry(n.left, n.top, w, h);
    if (!(flags & SWP_NOZORDER)) RaiseInBand();
    if (sized && !m_destroying) {
        WPARAM kind = isMaximized() ? SIZE_MAXIMIZED : (isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED);
        Send(WM_SIZE, kind, MAKELPARAM(n.right - n.left, n.bottom - n.top));
    }
    if (moved && !m_destroying) Send(WM_MOVE, 0, MAKELPARAM(n.left, n.top));
    if (flags & SWP_SHOWWINDOW) DoShow((flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) DoShow(SW_HIDE);
}

void NativeWindow::InitGeometry(const RECT& rc) {
    m_rc = rc;
    setGeometry(rc.left, rc.top, std::max<int>(1, rc.right - rc.left), std::max<int>(1, rc.bottom - rc.top));
}

void NativeWindow::SyncGeometryFromPlatform() {
    if (!m_wnd || m_destroying || isMinimized()) return;
    const QRect g = geometry();
    RECT n{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    // The platform's 1×1 stands for a window sized 0 by the kit.
    const bool zeroKept = (m_rc.right - m_rc.left) <= 0 && g.width() == 1 && (m_rc.bottom - m_rc.top) <= 0 &&
                          g.height() == 1;
    const bool sized = !zeroKept && ((n.right - n.left) != (m_rc.right - m_rc.left) ||
                                     (n.bottom - n.top) != (m_rc.bottom - m_rc.top));
    const bool moved = n.left != m_rc.left || n.top != m_rc.top;
    if (!sized && !moved) return;
    if (zeroKept) {
        n.right = n.left + (m_rc.right - m_rc.left);
        n.bottom = n.top + (m_rc.bottom - m_rc.top);
    }
    m_rc = n;
    if (sized) {
        WPARAM kind = isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Send(WM_SIZE, kind, MAKELPARAM(n.right - n.left, n.bottom - n.top));
    }
    if (moved && m_wnd) Send(WM_MOVE, 0, MAKELPARAM(n.left, n.top));
}

void NativeWindow::RaiseInBand() {
    if (Offscreen()) return;
    raise();
    if (exStyle & WS_EX_TOPMOST) return;
    // Without a window manager nothing keeps the topmost windows (notices)
    // above one raised here; the kit restacks them itself.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != this && top->isVisible() && top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) top->raise();
}

void NativeWindow::ApplyMask() {
    if (Offscreen()) return;
    if (!m_shape && !region) {
        clearMask();
        return;
    }
    QRegion wanted = m_shape ? (region ? (*m_shape & *region) : *m_shape) : *region;
    // An empty mask is no mask at all: a cut window with nothing opaque keeps
    // one pixel that lies outside itself.
    if (wanted.isEmpty() && m_shape) wanted = QRegion(-1, -1, 1, 1);
    const QRegion before = mask();
    if (wanted == before) return;
    setMask(wanted);
    // Qt paints a masked window only inside its mask: what the new mask adds
    // was never painted.
    if (!before.isEmpty()) {
        const QRegion added = (wanted - before) & rect();
        if (!added.isEmpty()) update(added);
    }
}

bool NativeWindow::ShapesToPixels() const {
    return OnX11() && testAttribute(Qt::WA_TranslucentBackground) && !CanShowTranslucency();
}

void NativeWindow::UpdateShape() {
    m_shapeQueued = false;
    if (m_destroying) return;
    std::optional<QRegion> shape;
    if (ShapesToPixels()) {
        m_shaping = true;
        QImage pixels = grab().toImage();
        m_shaping = false;
        if (pixels.size() != size()) pixels = pixels.scaled(size());  // a scaled screen: the mask is in window units
        shape = OpaquePixels(pixels);
    }
    if (shape == m_shape) return;
    m_shape = std::move(shape);
    ApplyMask();
}

void NativeWindow::QueueShapeUpdate() {
    if (m_shaping || m_shapeQueued || !OnX11() || !testAttribute(Qt::WA_TranslucentBackground)) return;
    m_shapeQueued = true;
    QMetaObject::invokeMethod(this, [this] { UpdateShape(); }, Qt::QueuedConnection);
}

void NativeWindow::TieToOwner() {
    NativeWindow* owner = From(ownerHwnd);
    if (!owner) return;
    // Both platform windows must exist for the tie; an owner that was never
    // shown gets its window now (not mapped). Made as a show makes them, never
    // through winId(): that marks the widget native, and Qt then gives every
    // child of its Qt parent (the owner, a frame whose store view lies in a
    // window of its own) a native window too, which covers that view.
    owner->create();
    create();
    QWindow* own = windowHandle();
    QWindow* ownerWindow = owner->windowHandle();
    if (own && ownerWindow && own->transientParent() != ownerWindow) own->setTransientParent(ownerWindow);
}

NativeWindow* NativeWindow::FrontOwned() const {
    NativeWindow* front = nullptr;
    for (NativeWindow* w : LiveWindows()) {
        if (w->ownerHwnd != hwnd() || !w->isVisible() || (w->exStyle & WS_EX_LAYERED)) continue;
        // The modal one wins; else the one made last lies in front.
        const bool modalOpen = w->modal && !w->modal->ended;
        if (!front || modalOpen || !(front->modal && !front->modal->ended)) front = w;
    }
    if (!front) return nullptr;
    NativeWindow* deeper = front->FrontOwned();
    return deeper ? deeper : front;
}

void NativeWindow::DoShow(int nCmdShow) {
    if (m_destroying) return;
    if (nCmdShow != SW_HIDE && !isVisible()) TieToOwner();
    // Cut before the first map, so that the screen never shows the clear parts.
    if (nCmdShow != SW_HIDE && !isVisible() && ShapesToPixels()) UpdateShape();
    const bool wasVisible = isVisible();
    const bool quiet = (exStyle & WS_EX_LAYERED) != 0;
    switch (nCmdShow) {
    case SW_HIDE:
        hide();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
    case SW_SHOWMINNOACTIVE: {
        const bool before = testAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (nCmdShow == SW_SHOWMINNOACTIVE) showMinimized();
        else show();
        setAttribute(Qt::WA_ShowWithoutActivating, before);
        break;
    }
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        showMinimized();
        break;
    case SW_SHOWMAXIMIZED: {
        MINMAXINFO info{};
        Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        showMaximized();
        if (!quiet) activateWindow();
        break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        if (isMinimized() || isMaximized()) showNormal();
        else show();
        if (!quiet) {
            RaiseInBand();
            activateWindow();
        }
        break;
    default:  // SW_SHOW
        show();
        if (!quiet) {
            RaiseInBand();
            activateWindow();
        }
        break;
    }
    // Raised once the window manager mapped this one (its first paint): a
    // raise before that would be undone by the map.
    if (!wasVisible && isVisible()) m_raiseOwnedOnPaint = true;
    if (m_wnd && wasVisible != isVisible()) Send(WM_SHOWWINDOW, isVisible() ? 1 : 0, 0);
}

void NativeWindow::RaiseOwned() {
    // A box opened while its owner was hidden (in the tray) was mapped with no
    // owner on the screen for the window manager to tie it to: the owner
    // coming back must not cover it.
    bool any = false;
    for (NativeWindow* w : LiveWindows()) {
        if (w->ownerHwnd != hwnd() || !w->isVisible()) continue;
        w->RaiseInBand();
        any = true;
    }
    if (!any) return;
    NativeWindow* front = FrontOwned();
    if (front && front->modal && !front->modal->ended) front->activateWindow();
}

UINT_PTR NativeWindow::SetTimer(UINT_PTR id, UINT elapse) {
    if (m_destroying) return 0;
    if (id == 0) {
        id = 1;
        while (m_timers.count(id)) ++id;
    }
    KillTimer(id);
    const int qid = startTimer(std::max<int>(1, static_cast<int>(elapse)),
                               elapse < 50 ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (qid == 0) return 0;
    m_timers[id] = qid;
    m_timerIds[qid] = id;
    return id;
}

bool NativeWindow::KillTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    killTimer(it->second);
    m_timerIds.erase(it->second);
    m_timers.erase(it);
    return true;
}

void NativeWindow::BeginDrag(int hitCode, QPoint globalPos) {
    if (isMaximized() && hitCode != HTCAPTION) return;
    QWindow* qw = windowHandle();
    bool system = false;
    // Let the platform move or size the window where it can (a real display);
    // otherwise (offscreen, or a platform that refuses) follow the mouse here.
    if (qw && !Offscreen()) {
        system = hitCode == HTCAPTION ? qw->startSystemMove() : qw->startSystemResize(EdgesOfHit(hitCode));
    }
    if (system) return;
    m_dragHit = hitCode;
    m_dragStartGlobal = globalPos;
    m_dragStartGeom = QRect(m_rc.left, m_rc.top, m_rc.right - m_rc.left, m_rc.bottom - m_rc.top);
}

LRESULT NativeWindow::HitTest(QPoint globalPos) {
    if (region) {
        QPoint local = globalPos - QPoint(m_rc.left, m_rc.top);
        if (!region->contains(local)) return HTNOWHERE;
    }
    return Send(WM_NCHITTEST, 0, MAKELPARAM(globalPos.x(), globalPos.y()));
}

bool NativeWindow::event(QEvent* e) {
    if (e->type() == kMessageEvent) {
        auto* me = static_cast<MessageEvent*>(e);
        if (!m_wnd || m_destroying) return true;
        if (me->msg == WM_CLOSE && modal) modal->result = static_cast<UINT>(me->wParam);
        Deliver(me->msg, me->wParam, me->lParam);
        return true;
    }
    if (IsInputEvent(e->type()) && (!m_wnd || m_destroying || !inputEnabled)) {
        // A click on a window that a modal box disables brings the box forward.
        if (m_wnd && !m_destroying &&
            (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick))
            BringBoxForward();
        e->accept();
        return true;
    }
    // A window that a modal box disables is never the active one: the window
    // manager activating it (a click, the tray showing it again) brings the
    // box forward instead.
    if (e->type() == QEvent::WindowActivate && !inputEnabled && m_wnd && !m_destroying) BringBoxForward();
    return QWidget::event(e);
}

void NativeWindow::BringBoxForward() {
    NativeWindow* box = FrontOwned();
    if (!box) return;
    box->RaiseInBand();
    box->activateWindow();
}

void NativeWindow::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    if (exStyle & WS_EX_LAYERED) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        if (!layered.isNull()) painter.drawImage(0, 0, layered);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    QueueShapeUpdate();
    if (m_raiseOwnedOnPaint) {
        m_raiseOwnedOnPaint = false;
        QMetaObject::invokeMethod(this, [this] { RaiseOwned(); }, Qt::QueuedConnection);
    }
    if (!m_wnd) return;
    HDC__ dc(&painter);
    const QRect r = e->rect();
    paint.hdc = dc.handle();
    paint.rcPaint = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    Send(WM_PAINT, 0, 0);
    paint.hdc = nullptr;
}

void NativeWindow::resizeEvent(QResizeEvent*) { SyncGeometryFromPlatform(); }

void NativeWindow::moveEvent(QMoveEvent*) { SyncGeometryFromPlatform(); }

void NativeWindow::MouseButton(QMouseEvent* e, bool down, bool dbl) {
    const QPoint local = e->position().toPoint();
    const LPARAM lp = MAKELPARAM(local.x(), local.y());
    const WPARAM keys = KeyStateFromQt(e->modifiers(), e->buttons());
    if (e->button() == Qt::LeftButton) {
        if (dbl) Deliver((classStyle & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, keys, lp);
        else Deliver(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, keys, lp);
    } else if (e->button() == Qt::RightButton) {
        if (dbl) Deliver((classStyle & CS_DBLCLKS) ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, keys, lp);
        else Deliver(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, keys, lp);
    } else if (e->button() == Qt::MiddleButton) {
        Deliver(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, keys, lp);
    }
}

void NativeWindow::mousePressEvent(QMouseEvent* e) { MouseDown(e, false); }

void NativeWindow::mouseDoubleClickEvent(QMouseEvent* e) { MouseDown(e, true); }

void NativeWindow::MouseDown(QMouseEvent* e, bool dbl) {
    const QPoint global = e->globalPosition().toPoint();
    const LRESULT hit = HitTest(global);
    if (!m_wnd) return;
    if (hit == HTCLIENT) {
        MouseButton(e, true, dbl);
    } else if (hit != HTNOWHERE && hit != HTTRANSPARENT && hit != HTERROR && e->button() == Qt::LeftButton) {
        Deliver(dbl ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit),
                MAKELPARAM(global.x(), global.y()));
    }
}

void NativeWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (m_dragHit) {
        if (e->button() == Qt::LeftButton) m_dragHit = 0;
        return;
    }
    MouseButton(e, false, false);
}

void NativeWindow::mouseMoveEvent(QMouseEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    if (m_dragHit) {
        if (!(e->buttons() & Qt::LeftButton)) {
            m_dragHit = 0;
            return;
        }
        const QPoint d = global - m_dragStartGlobal;
        QRect g = m_dragStartGeom;
        if (m_dragHit == HTCAPTION) {
            SetPos(g.x() + d.x(), g.y() + d.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
        const Qt::Edges edges = EdgesOfHit(m_dragHit);
        const QSize minSize = minimumSize();
        const QSize maxSize = maximumSize();
        int l = g.left(), t = g.top(), r = g.left() + g.width(), b = g.top() + g.height();
        if (edges & Qt::LeftEdge) l = std::clamp(l + d.x(), r - maxSize.width(), r - std::max(1, minSize.width()));
        if (edges & Qt::RightEdge) r = std::clamp(r + d.x(), l + std::max(1, minSize.width()), l + maxSize.width());
        if (edges & Qt::TopEdge) t = std::clamp(t + d.y(), b - maxSize.height(), b - std::max(1, minSize.height()));
        if (edges & Qt::BottomEdge)
            b = std::clamp(b + d.y(), t + std::max(1, minSize.height()), t + maxSize.height());
        SetPos(l, t, r - l, b - t, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    const LRESULT hit = (e->buttons() == Qt::NoButton) ? HitTest(global) : HTCLIENT;
    if (!m_wnd) return;
    setCursor(CursorOfHit(hit));
    if (hit == HTCLIENT) {
        m_mouseInside = true;
        const QPoint local = e->position().toPoint();
        Deliver(WM_MOUSEMOVE, KeyStateFromQt(e->modifiers(), e->buttons()), MAKELPARAM(local.x(), local.y()));
    } else {
        // Leaving the client part for the caption or a border ends the client's hover.
        if (m_mouseInside) {
            m_mouseInside = false;
            Deliver(WM_MOUSELEAVE, 0, 0);
        }
        Deliver(WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MAKELPARAM(global.x(), global.y()));
    }
}

void NativeWindow::wheelEvent(QWheelEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    const int delta = e->angleDelta().y();
    Deliver(WM_MOUSEWHEEL, MAKEWPARAM(KeyStateFromQt(e->modifiers(), e->buttons()), delta),
            MAKELPARAM(global.x(), global.y()));
    e->accept();
}

void NativeWindow::keyPressEvent(QKeyEvent* e) {
    const WPARAM vk = VirtualKeyFromQt(e->key());
    const bool alt = e->modifiers() & Qt::AltModifier;
    bool consumed = false;
    if (vk) Deliver(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0, &consumed);
    if (!m_wnd || consumed) return;
    const QString text = e->text();
    for (const QChar c : text) {
        if (c.isPrint() || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QLatin1Char('\b')) {
            Deliver(alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(c.unicode()), 0);
            if (!m_wnd) return;
        }
    }
}

void NativeWindow::keyReleaseEvent(QKeyEvent* e) {
    const WPARAM vk = VirtualKeyFromQt(e->key());
    if (vk) Deliver((e->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
}

void NativeWindow::leaveEvent(QEvent*) {
    if (m_mouseInside && m_wnd) {
        m_mouseInside = false;
        Deliver(WM_MOUSELEAVE, 0, 0);
    }
}

void NativeWindow::closeEvent(QCloseEvent* e) {
    // The platform asks to close (window manager, Alt+F4 handled there): this is
    // the system close command; the window decides.
    e->ignore();
    if (m_wnd && !m_destroying) Send(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void NativeWindow::timerEvent(QTimerEvent* e) {
    auto it = m_timerIds.find(e->timerId());
    if (it == m_timerIds.end() || !m_wnd) return;
    Deliver(WM_TIMER, it->second, 0);
}

void NativeWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !m_wnd || m_destroying) return;
    if (isMinimized()) {
        Send(WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    const QRect g = geometry();
    m_rc = RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    Send(WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(g.width(), g.height()));
}

WPARAM VirtualKeyFromQt(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<WPARAM>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<WPARAM>('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return VK_F1 + static_cast<WPARAM>(k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

WORD KeyStateFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    WORD s = 0;
    if (buttons & Qt::LeftButton) s |= MK_LBUTTON;
    if (buttons & Qt::RightButton) s |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier) s |= MK_SHIFT;
    if (mods & Qt::ControlModifier) s |= MK_CONTROL;
    return s;
}

}  // namespace DuiLib::detail
