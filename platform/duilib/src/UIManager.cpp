/*
 * CPaintManagerUI links a tree of controls to one native window. It keeps the root control and the
 * focused, hovered and pressed controls, turns window messages into control events and
 * notifications, and runs layout before hit tests and painting. Some work must wait until the
 * current message is over: deleting removed controls, asynchronous notifications and the first
 * "windowinit". PostGuarded queues that work on the Qt application and checks a shared token, so
 * the work does nothing once the manager is destroyed. Pictures come from the skin archive or from
 * absolute file paths under size limits, are cached per key, and failed keys are remembered.
 * Process-wide resource settings live in file-scope globals written by the static resource
 * methods, and MessageHandler does nothing until Init has given the manager a window.
 */
#include "duilib/UIManager.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>

#include "ImageCache.h"
#include "NativeWindow.h"
#include "RenderContext.h"
#include "duilib/ResourceArchive.h"
#include "duilib/UIBase.h"
#include "duilib/UIControl.h"
#include "duilib/UIOption.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/PictureLimits.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

namespace DuiLib {

using detail::NativeWindow;

namespace {

// Log category of every picture warning written below.
constexpr const char* kLog = "DuiLib";

// The manager's lists of notifiers and filters hold each entry once.
template <class T>
bool Contains(const std::vector<T*>& list, T* p) {
    // Pointers are compared by identity, so two distinct objects are two entries even if they are
    // equal.
    return std::find(list.begin(), list.end(), p) != list.end();
}
// Returns false for a null pointer or one already present, so a second Add of the same notifier or
// filter changes nothing.
template <class T>
bool AddOnce(std::vector<T*>& list, T* p) {
    if (!p || Contains(list, p)) return false;
    list.push_back(p);
    return true;
}
// Erases only the first match; since AddOnce keeps at most one, this takes the entry out entirely,
// and returns false when it was absent.
template <class T>
bool RemoveOne(std::vector<T*>& list, T* p) {
    auto it = std::find(list.begin(), list.end(), p);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}
// Upper bound, 64 MiB, on a file that ReadResourceFile reads from an absolute path; larger files
// are refused.
constexpr size_t kMaxDiskResource = 64u * 1024u * 1024u;

// Process-wide resource settings (user-interface thread).
HINSTANCE g_instance = nullptr;
// The resource folder as last set, or as EnsureResources chose it; GetResourcePath returns it by
// reference.
CDuiString g_resourcePath;
// Name of the archive in use; SetResourceZip empties it when opening fails.
CDuiString g_resourceZip;
// Stored by SetResourceZip and reported back by IsCachedResourceZip.
bool g_cachedZip = false;
// Set by the first explicit resource call or by EnsureResources itself, so the installed-skin
// fallback runs at most once per process.
bool g_resourcesConfigured = false;

// A module that never set resources up reads the installed skin: the skin
// folder beside the program and its archive "TVR.ui".
void EnsureResources() {
    // The flag is set before any work, so the fallback is attempted once even if it finds nothing.
    if (g_resourcesConfigured) return;
    g_resourcesConfigured = true;
    // Fills in a skin only while ResourceArchive has no path yet; a path already set there is left
    // alone.
    if (ResourceArchive::GetResourcePath().empty()) {
        const std::wstring skin = Util::FilePathUtil::GetSkinPath();
        ResourceArchive::SetResourcePath(skin);
        g_resourcePath = skin;
        // The archive is chosen only when the file exists and ResourceArchive accepts it;
        // otherwise g_resourceZip stays empty.
        if (Util::WinFile::IsFileExists(skin + L"TVR.ui") && ResourceArchive::SetResourceZip(L"TVR.ui"))
            g_resourceZip = L"TVR.ui";
    }
}

// Backslashes become forward slashes, so "img\\a.png" and "img/a.png" give one cache key, and
// "\\tmp\\a.png" becomes "/tmp/a.png", which the leading slash marks as an absolute path.
CDuiString NormalisePath(LPCTSTR path) {
    CDuiString s(path);
    s.Replace(L"\\", L"/");
    return s;
}

// Accepts the first control offered; the visibility and hit-test flags passed to FindControl do
// the choosing.
CControlUI* FindByPoint(CControlUI* c, LPVOID) { return c; }
// Matches the control whose name equals the string passed as the data pointer.
CControlUI* FindByName(CControlUI* c, LPVOID data) {
    return c->GetName() == static_cast<LPCTSTR>(data) ? c : nullptr;
}
// Search state for FindByClass: the class wanted and how many further matches to skip.
struct ClassQuery {
    LPCTSTR cls;
    int index;
};
CControlUI* FindByClass(CControlUI* c, LPVOID data) {
    auto* q = static_cast<ClassQuery*>(data);
    if (CDuiString(c->GetClass()) != q->cls) return nullptr;
    // Each match decrements index, and the match seen while it was 0 is returned: index 2 skips
    // two matches and returns the third in search order, and a negative index matches nothing.
    return q->index-- == 0 ? c : nullptr;
}
// Carries the output vector through FindControl's untyped data pointer.
struct Collect {
    std::vector<CControlUI*>* out;
};
// Returns null so the search never stops early and every control it visits is collected.
CControlUI* CollectAll(CControlUI* c, LPVOID data) {
    static_cast<Collect*>(data)->out->push_back(c);
    return nullptr;
}

}  // namespace

// Per-window state behind CPaintManagerUI; the manager owns it, and queued work reaches it through
// raw pointers guarded by the alive token.
struct CPaintManagerUI::Impl {
    CPaintManagerUI* self = nullptr;
    HWND hwnd = nullptr;
    // Owned by the manager: deleted in the destructor, or handed to delayed cleanup when
    // AttachDialog replaces it.
    CControlUI* root = nullptr;
    std::vector<INotifyUI*> notifiers;
    std::vector<IMessageFilterUI*> preFilters;
    std::vector<IMessageFilterUI*> filters;
    // The focus, hover, click and rclick pointers point into the tree; ReapObjects clears each one
    // that points at a control being removed.
    CControlUI* focus = nullptr;
    CControlUI* hover = nullptr;
    CControlUI* click = nullptr;
    CControlUI* rclick = nullptr;
    // Only a flag: set on a left press, cleared on release, and read back by IsCaptured.
    bool captured = false;
    // Client coordinates of the last mouse message, stamped onto every event and notification.
    POINT lastMouse;
    SIZE initSize;
    // For minInfo and maxInfo, a component of zero or less sets no limit, as SetMaxInfo and
    // WM_GETMINMAXINFO read them.
    SIZE minInfo;
    SIZE maxInfo;
    SIZE roundCorner;
    RECT sizeBox;
    RECT caption;
    // Starts true so that the first UpdateLayout lays the tree out.
    bool updateNeeded = true;
    // Guards "windowinit" so it goes out once per AttachDialog, whichever of the posted task and
    // the first paint comes first.
    bool windowInitSent = false;
    // Indexed by the value AddFont returns.
    std::vector<TFontInfo> fonts;
    TFontInfo defaultFont;
    DWORD defaultFontColor = 0xFF000000;
    DWORD defaultDisabledColor = 0xFFA7A6AA;
    // One attribute list per control name; adding a list for a name already present replaces it.
    std::map<std::wstring, CDuiString> defaultAttrs;
    ImageCache images;                   // decoded pictures: those of built controls and a few recent ones
    std::set<std::wstring> failedImages;  // refused or unreadable: tried again only after RemoveImage
    // Group name to member controls in the order they were added.
    std::map<std::wstring, std::vector<CControlUI*>> optionGroups;
    // One timer per control and id; the QPointer turns null if the QTimer is deleted elsewhere, so
    // each use checks it first.
    std::map<std::pair<CControlUI*, UINT>, QPointer<QTimer>> timers;
    // Controls already out of the tree, waiting for FlushCleanup to delete them.
    std::vector<CControlUI*> delayedCleanup;
    // Notifications waiting for FlushAsync; ReapObjects drops those whose sender is being removed.
    std::vector<TNotifyUI> asyncNotify;
    // Lets queued work find out whether the manager still exists.
    std::shared_ptr<char> alive = std::make_shared<char>(0);

    // Queues fn on the Qt event loop with a weak copy of the token, so the queued call keeps
    // nothing alive. When it runs, it returns if the destructor has reset the token. If the window
    // still exists, fn runs inside its RunGuarded; if the manager never had a window, fn runs
    // directly; if a window was set but is gone, fn is dropped. Without a Qt application nothing
    // is queued and fn never runs.
    void PostGuarded(std::function<void(Impl*)> fn) {
        if (!qApp) return;
        std::weak_ptr<char> token = alive;
        HWND h = hwnd;
        Impl* me = this;
        QMetaObject::invokeMethod(
            qApp,
            [token, h, me, fn = std::move(fn)] {
                if (token.expired()) return;
                NativeWindow* w = NativeWindow::From(h);
                if (w) w->RunGuarded([&] { fn(me); });
                else if (!h) fn(me);
            },
            Qt::QueuedConnection);
    }

    // The list is swapped out before deleting, so a deletion that calls AddDelayedCleanup finds
    // the list empty and posts a new flush instead of adding to the loop being run.
    void FlushCleanup() {
        std::vector<CControlUI*> pending;
        pending.swap(delayedCleanup);
        for (CControlUI* c : pending) delete c;
    }

    // The same swap: notifications made asynchronous while these are sent form a new batch with
    // its own posted flush.
    void FlushAsync() {
        std::vector<TNotifyUI> pending;
        pending.swap(asyncNotify);
        for (TNotifyUI& msg : pending) self->SendNotify(msg, false);
    }

    // Runs layout before the notification so receivers see final positions; with no root it does
    // nothing and leaves the flag unset.
    void SendWindowInit() {
        if (windowInitSent || !root) return;
        windowInitSent = true;
        self->UpdateLayout();
        self->SendNotify(root, L"windowinit");
    }

    // Builds one event stamped with the last mouse position and the current tick count; a null
    // control is ignored.
    void Event(CControlUI* c, int type, WPARAM wParam = 0, LPARAM lParam = 0, WORD keyState = 0, TCHAR key = 0) {
        if (!c) return;
        TEventUI ev;
        ev.Type = type;
        ev.pSender = c;
        ev.dwTimestamp = GetTickCount();
        ev.ptMouse = lastMouse;
        ev.wParam = wParam;
        ev.lParam = lParam;
        ev.wKeyState = keyState;
        ev.chKey = key;
        c->Event(ev);
    }

    // Does nothing when the hovered control is unchanged. Otherwise the tool tip is switched
    // (emptied for no control), the old control gets a leave, and the new one gets an enter.
    void SetHover(CControlUI* next, WORD keys) {
        if (next == hover) return;
        CControlUI* old = hover;
        hover = next;
        // The platform shows the hovered control's tool tip after its usual delay.
        if (NativeWindow* w = NativeWindow::From(hwnd)) w->setToolTip(next ? ToQString(next->GetToolTip()) : QString());
        if (old) Event(old, UIEVENT_MOUSELEAVE, 0, 0, keys);
        // The leave may have removed controls; the new hover must still be ours.
        if (hover == next && next) Event(next, UIEVENT_MOUSEENTER, 0, 0, keys);
    }
};

// maxInfo of zero means no size limit; the default font is 12 pixels in the platform's default
// family.
CPaintManagerUI::CPaintManagerUI() : m_impl(std::make_unique<Impl>()) {
    m_impl->self = this;
    m_impl->maxInfo = SIZE{0, 0};
    m_impl->defaultFont.font = QFont(DefaultFontFamily());
    m_impl->defaultFont.font.setPixelSize(12);
    m_impl->defaultFont.sFontName = FromQString(DefaultFontFamily());
    m_impl->defaultFont.iSize = 12;
}

// The token is reset first, so queued work and any SendNotify or PreMessageHandler loop still on
// the stack see that the manager is gone.
CPaintManagerUI::~CPaintManagerUI() {
    Impl& d = *m_impl;
    d.alive.reset();
    if (NativeWindow* w = NativeWindow::From(d.hwnd)) {
        // Unhooks from the window so FromWindow stops returning this manager.
        if (w->paintManager == this) w->paintManager = nullptr;
    }
    // root is cleared before the delete, so code reached from the tree's destruction through
    // GetRoot finds no root.
    CControlUI* root = d.root;
    d.root = nullptr;
    delete root;
    // Posted flushes will no longer run, so pending controls are deleted here.
    d.FlushCleanup();
    // Timers have no Qt parent: each is stopped and disconnected, so no callback reaches the freed
    // Impl, and then deleted later.
    for (auto& [key, timer] : d.timers) {
        if (timer) {
            timer->stop();
            timer->disconnect();
            timer->deleteLater();
        }
    }
    d.timers.clear();
}

// Records the window and registers with it, so FromWindow finds this manager and messages can be
// routed here.
void CPaintManagerUI::Init(HWND hWnd) {
    m_impl->hwnd = hWnd;
    if (NativeWindow* w = NativeWindow::From(hWnd)) w->paintManager = this;
}

HWND CPaintManagerUI::GetPaintWindow() const { return m_impl->hwnd; }

// --- resources ---------------------------------------------------------------------

void CPaintManagerUI::SetInstance(HINSTANCE hInst) { g_instance = hInst; }
HINSTANCE CPaintManagerUI::GetInstance() { return g_instance; }

// The program's folder, independent of the resource settings.
CDuiString CPaintManagerUI::GetInstancePath() { return CDuiString(Util::FilePathUtil::GetAppDirectory()); }

// Marks resources as configured so the installed-skin fallback never overrides this; a null path
// is taken as empty, and the stored value is what ResourceArchive reports back.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    g_resourcesConfigured = true;
    ResourceArchive::SetResourcePath(pStrPath ? pStrPath : L"");
    g_resourcePath = CDuiString(ResourceArchive::GetResourcePath());
}

// The first call may run the installed-skin fallback.
const CDuiString& CPaintManagerUI::GetResourcePath() {
    EnsureResources();
    return g_resourcePath;
}

// The cached flag is stored whether or not the archive opens; on failure the stored name is
// emptied and false is returned.
bool CPaintManagerUI::SetResourceZip(LPCTSTR pStrZip, bool bCachedResourceZip) {
    g_resourcesConfigured = true;
    g_cachedZip = bCachedResourceZip;
    const bool ok = ResourceArchive::SetResourceZip(pStrZip ? pStrZip : L"");
    g_resourceZip = ok ? CDuiString(pStrZip) : CDuiString();
    return ok;
}

// Unlike GetResourcePath this does not run EnsureResources, so it stays empty until resources are
// resolved.
const CDuiString& CPaintManagerUI::GetResourceZip() { return g_resourceZip; }
bool CPaintManagerUI::IsCachedResourceZip() { return g_cachedZip; }

// data is cleared first, so any failure leaves it empty. After normalising, a path starting with
// '/' is read from disk through WholeFile within kMaxDiskResource, and any result other than Read
// fails. Any other path is read from ResourceArchive after EnsureResources: "\\tmp\\a.png" goes to
// disk, "img/a.png" to the archive.
bool CPaintManagerUI::ReadResourceFile(LPCTSTR pStrPath, std::vector<unsigned char>& data) {
    data.clear();
    if (!pStrPath || !*pStrPath) return false;
    const CDuiString path = NormalisePath(pStrPath);
    if (path.GetAt(0) == L'/') {
        // A file of the user's own folders (pictures, captcha images), read on
        // the user-interface thread: a FIFO or a device there is refused.
        std::string bytes;
        if (Util::WholeFile::Read(Util::StringEncoding::toUtf8(path.str()), kMaxDiskResource, &bytes) !=
            Util::WholeFile::ReadResult::Read)
            return false;
        data.assign(bytes.begin(), bytes.end());
        return true;
    }
    EnsureResources();
    std::string bytes;
    if (!ResourceArchive::ReadResource(path.str(), bytes)) return false;
    data.assign(bytes.begin(), bytes.end());
    return true;
}

// --- the control tree ---------------------------------------------------------------

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    if (!pControl) return false;
    Impl& d = *m_impl;
    if (d.root && d.root != pControl) {
        d.focus = d.hover = d.click = d.rclick = nullptr;
        AddDelayedCleanup(d.root);
    }
    d.root = pControl;
    d.updateNeeded = true;
    d.windowInitSent = false;
    // Binds the new root to this manager, keeping its current parent.
    InitControls(pControl, nullptr);
    // "windowinit" goes out once the window is running, before its first paint.
    d.PostGuarded([](Impl* i) { i->SendWindowInit(); });
    // Repaints the whole window; the layout waits until the paint because updateNeeded is set.
    Invalidate();
    return true;
}

// A null parent keeps the control's own parent.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl) return false;
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    return true;
}

CControlUI* CPaintManagerUI::GetRoot() const { return m_impl->root; }

// Lays the tree out first, because the hit test reads control positions; the const_cast is needed
// because layout changes state. Returns the topmost visible, hit-testable control under the point.
CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (!m_impl->root) return nullptr;
    const_cast<CPaintManagerUI*>(this)->UpdateLayout();
    return m_impl->root->FindControl(&FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Searches the whole tree, testing each control before its children, so the root itself can match.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    if (!m_impl->root || !pstrName) return nullptr;
    return m_impl->root->FindControl(&FindByName, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

// A null parent means the root. Unlike FindControl(POINT), this runs no layout first.
CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (!pParent) pParent = m_impl->root;
    if (!pParent) return nullptr;
    return pParent->FindControl(&FindByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
    if (!pParent) pParent = m_impl->root;
    if (!pParent || !pstrName) return nullptr;
    return pParent->FindControl(&FindByName, const_cast<wchar_t*>(pstrName), UIFIND_ALL | UIFIND_ME_FIRST);
}

// iIndex counts from zero among controls of that class, in search order.
CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) {
    if (!pParent) pParent = m_impl->root;
    if (!pParent || !pstrClass) return nullptr;
    ClassQuery q{pstrClass, iIndex};
    return pParent->FindControl(&FindByClass, &q, UIFIND_ALL | UIFIND_ME_FIRST);
}

// Drops every reference the manager holds to this one control: the state pointers, its cached
// images, its timers, its option group entries and its queued notifications. Children are not
// visited; AddDelayedCleanup calls this for each of them.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    Impl& d = *m_impl;
    if (!pControl) return;
    if (d.hover == pControl) d.hover = nullptr;
    if (d.focus == pControl) d.focus = nullptr;
    if (d.click == pControl) d.click = nullptr;
    if (d.rclick == pControl) d.rclick = nullptr;
    if (d.root == pControl) d.root = nullptr;
    d.images.Release(pControl);
    KillTimer(pControl);
    for (auto& [name, group] : d.optionGroups) group.erase(std::remove(group.begin(), group.end(), pControl), group.end());
    d.asyncNotify.erase(std::remove_if(d.asyncNotify.begin(), d.asyncNotify.end(),
                                       [pControl](const TNotifyUI& m) { return m.pSender == pControl; }),
                        d.asyncNotify.end());
}

// The whole subtree is collected and reaped. The control is then reaped on its own as well, since
// the search may or may not report the control it starts from. Finally it is hidden and detached
// from its parent before being queued for deletion.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
    if (!pControl) return;
    Impl& d = *m_impl;
    // The control and everything under it leave the tree now; the memory goes
    // once the message that removed them is over.
    std::vector<CControlUI*> all;
    Collect collect{&all};
    pControl->FindControl(&CollectAll, &collect, UIFIND_ALL);
    for (CControlUI* c : all) ReapObjects(c);
    ReapObjects(pControl);
    pControl->SetInternVisible(false);
    pControl->SetManager(this, nullptr, false);
    d.delayedCleanup.push_back(pControl);
    // Only the first pending control posts a flush; later ones join that batch.
    if (d.delayedCleanup.size() == 1) d.PostGuarded([](Impl* i) { i->FlushCleanup(); });
}

// --- window properties ---------------------------------------------------------------

SIZE CPaintManagerUI::GetClientSize() const {
    // Without a window the rectangle stays zero, giving 0 x 0.
    RECT rc{};
    GetClientRect(m_impl->hwnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

SIZE CPaintManagerUI::GetInitSize() const { return m_impl->initSize; }

// The size is always stored; an existing window is resized at once, keeping its position and
// stacking order.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_impl->initSize = SIZE{cx, cy};
    if (m_impl->hwnd) SetWindowPos(m_impl->hwnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// GetSizeBox and GetCaptionRect return references, so callers may edit the stored rectangles in
// place.
RECT& CPaintManagerUI::GetSizeBox() { return m_impl->sizeBox; }
void CPaintManagerUI::SetSizeBox(const RECT& rc) { m_impl->sizeBox = rc; }
RECT& CPaintManagerUI::GetCaptionRect() { return m_impl->caption; }
void CPaintManagerUI::SetCaptionRect(const RECT& rc) { m_impl->caption = rc; }
SIZE CPaintManagerUI::GetRoundCorner() const { return m_impl->roundCorner; }
void CPaintManagerUI::SetRoundCorner(int cx, int cy) { m_impl->roundCorner = SIZE{cx, cy}; }
SIZE CPaintManagerUI::GetMinInfo() const { return m_impl->minInfo; }

// The stored values are kept as given, while Qt receives negatives raised to 0.
void CPaintManagerUI::SetMinInfo(int cx, int cy) {
    m_impl->minInfo = SIZE{cx, cy};
    if (NativeWindow* w = NativeWindow::From(m_impl->hwnd)) w->setMinimumSize(std::max(0, cx), std::max(0, cy));
}

SIZE CPaintManagerUI::GetMaxInfo() const { return m_impl->maxInfo; }

// A component of zero or less lifts that limit in Qt: "maxinfo" of "0,600" caps only the height at
// 600.
void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
    m_impl->maxInfo = SIZE{cx, cy};
    if (NativeWindow* w = NativeWindow::From(m_impl->hwnd))
        w->setMaximumSize(cx > 0 ? cx : QWIDGETSIZE_MAX, cy > 0 ? cy : QWIDGETSIZE_MAX);
}

POINT CPaintManagerUI::GetMousePos() const { return m_impl->lastMouse; }

// Names outside this list are ignored without error.
void CPaintManagerUI::SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"size") {
        const SIZE s = ParseSize(pstrValue);
        SetInitSize(s.cx, s.cy);
    } else if (name == L"sizebox") {
        SetSizeBox(ParseRect(pstrValue));
    } else if (name == L"caption") {
        SetCaptionRect(ParseRect(pstrValue));
    } else if (name == L"roundcorner") {
        const SIZE s = ParseSize(pstrValue);
        SetRoundCorner(s.cx, s.cy);
    } else if (name == L"mininfo") {
        const SIZE s = ParseSize(pstrValue);
        SetMinInfo(s.cx, s.cy);
    } else if (name == L"maxinfo") {
        const SIZE s = ParseSize(pstrValue);
        SetMaxInfo(s.cx, s.cy);
    } else if (name == L"defaultfontcolor") {
        m_impl->defaultFontColor = ParseColor(pstrValue);
    } else if (name == L"disabledfontcolor") {
        m_impl->defaultDisabledColor = ParseColor(pstrValue);
    }
}

// --- fonts ---------------------------------------------------------------------------

namespace {
// The family falls back to the default when the name is empty or not installed, but sFontName
// keeps the requested name. The pixel size is at least 1, so size 0 renders at 1 pixel while iSize
// still records 0.
TFontInfo MakeFont(LPCTSTR name, int size, bool bold, bool underline, bool italic) {
    TFontInfo f;
    QString family = ToQString(name);
    if (family.isEmpty() || !QFontDatabase::families().contains(family)) family = DefaultFontFamily();
    f.font = QFont(family);
    f.font.setPixelSize(std::max(1, size));
    f.font.setBold(bold);
    f.font.setUnderline(underline);
    f.font.setItalic(italic);
    f.sFontName = name;
    f.iSize = size;
    f.bBold = bold;
    f.bUnderline = underline;
    f.bItalic = italic;
    return f;
}
}  // namespace

// Returns the index of the new font; the same font added twice gets two indexes.
int CPaintManagerUI::AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
    m_impl->fonts.push_back(MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic));
    return static_cast<int>(m_impl->fonts.size()) - 1;
}

int CPaintManagerUI::GetFontCount() const { return static_cast<int>(m_impl->fonts.size()); }

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic) {
    m_impl->defaultFont = MakeFont(pStrFontName, nSize, bBold, bUnderline, bItalic);
}

// Any index out of range, -1 included, gives the default font, so the result is never null. The
// pointer is into a vector, so a later AddFont can move it.
const TFontInfo* CPaintManagerUI::GetFontInfo(int index) const {
    if (index >= 0 && index < static_cast<int>(m_impl->fonts.size())) return &m_impl->fonts[static_cast<size_t>(index)];
    return &m_impl->defaultFont;
}

DWORD CPaintManagerUI::GetDefaultDisabledColor() const { return m_impl->defaultDisabledColor; }
DWORD CPaintManagerUI::GetDefaultFontColor() const { return m_impl->defaultFontColor; }

// --- default attributes ----------------------------------------------------------------

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
    // A later list for the same control name replaces the earlier one.
    if (!pStrControlName) return;
    m_impl->defaultAttrs[pStrControlName] = pStrControlAttrList;
}

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
    if (!pStrControlName) return nullptr;
    auto it = m_impl->defaultAttrs.find(pStrControlName);
    // The pointer is valid until the list for that name is replaced.
    return it == m_impl->defaultAttrs.end() ? nullptr : it->second.GetData();
}

// --- images ------------------------------------------------------------------------------

namespace {

// A picture decoded from the skin or from a file, within the picture bounds.
bool DecodePicture(const std::wstring& name, QImage& image) {
    // A file of the user's folders is bounded before it is read: it may have
    // come from anywhere (a game's picture from the platform).
    if (!name.empty() && name[0] == L'/') {
        // stat must succeed and show a regular file, so directories, FIFOs and devices are refused
        // before any read.
        struct stat st {};
        const std::string path = Util::StringEncoding::toUtf8(name);
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            TVR_LOG_WARN(kLog) << "CPaintManagerUI::GetImage | cannot load " << name;
            return false;
        }
        // Checked against the picture limit before reading, which is separate from
        // ReadResourceFile's own bound.
        if (static_cast<uint64_t>(st.st_size) > Util::PictureLimits::kMaxFileBytes) {
            TVR_LOG_WARN(kLog) << "CPaintManagerUI::GetImage | " << name << " has " << st.st_size
                               << " bytes, more than a picture may have (" << Util::PictureLimits::kMaxFileBytes
                               << "): not read";
            return false;
        }
    }
    std::vector<unsigned char> bytes;
    if (!CPaintManagerUI::ReadResourceFile(name.c_str(), bytes)) {
        TVR_LOG_WARN(kLog) << "CPaintManagerUI::GetImage | cannot load " << name;
        return false;
    }
    // fromRawData does not copy, so bytes must outlive the reader; both live until this function
    // returns.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The dimensions the header declares are checked before any pixel is allocated.
    const QSize size = reader.size();
    if (size.isValid() && !Util::PictureLimits::DimensionsFit(size.width(), size.height())) {
        TVR_LOG_WARN(kLog) << "CPaintManagerUI::GetImage | " << name << " declares " << size.width() << " x "
                           << size.height() << " pixels, more than a picture may have: not decoded";
        return false;
    }
    // The limit is in MiB: kMaxPixels at 4 bytes per pixel, divided down and rounded up by adding
    // 1. For a limit of 16 777 216 pixels this gives 64 + 1 = 65 MiB.
    reader.setAllocationLimit(static_cast<int>(Util::PictureLimits::kMaxPixels * 4 / (1024 * 1024)) + 1);
    if (!reader.read(&image) || image.isNull()) {
        TVR_LOG_WARN(kLog) << "CPaintManagerUI::GetImage | cannot load " << name;
        return false;
    }
    return true;
}

}  // namespace

// A plain lookup: no mask and no owning control.
const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) { return GetImageEx(bitmap, nullptr, 0); }

// The key is the normalised name, plus "|" and the decimal mask when a mask is given: "btn.png"
// with mask 0xFF00FF gives "btn.png|16711935". A cached picture is returned with pUser passed to
// the cache, and a key that failed before returns null without touching the disk. The second
// argument is unused.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR, DWORD mask, const CControlUI* pUser) {
    if (!bitmap || !*bitmap) return nullptr;
    Impl& d = *m_impl;
    const std::wstring name = NormalisePath(bitmap).str();
    std::wstring key = name;
    if (mask) key += L"|" + std::to_wstring(mask);
    if (const TImageInfo* cached = d.images.Find(key, pUser)) return cached;
    if (d.failedImages.count(key)) return nullptr;
    QImage image;
    if (!DecodePicture(name, image)) {
        d.failedImages.insert(key);
        return nullptr;
    }
    // ARGB32 first, so the mask can compare plain colour values; the stored copy is premultiplied.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (mask) {
        // Pixels of the mask colour become transparent.
        const QRgb m = static_cast<QRgb>(mask) & 0x00FFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == m) line[x] = 0;
        }
    }
    auto info = std::make_unique<TImageInfo>();
    info->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    info->sResName = name;
    return d.images.Add(key, std::move(info), pUser);
}

// Removes the plain name from the cache. It also forgets failures for that name and for every
// masked variant "name|...", so the next GetImageEx tries them again. Returns whether the cache
// held it.
bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
    if (!bitmap) return false;
    const std::wstring name = NormalisePath(bitmap).str();
    const bool removed = m_impl->images.Remove(name);
    for (auto it = m_impl->failedImages.begin(); it != m_impl->failedImages.end();) {
        if (*it == name || it->rfind(name + L"|", 0) == 0) it = m_impl->failedImages.erase(it);
        else ++it;
    }
    return removed;
}

// Empties the cache and forgets every failure, so all pictures are decoded again when next asked
// for.
void CPaintManagerUI::RemoveAllImages() {
    m_impl->images.Clear();
    m_impl->failedImages.clear();
}

SIZE CPaintManagerUI::GetImageSize(const TImageInfo* pImage) {
    // A null picture measures 0 x 0.
    if (!pImage) return SIZE{};
    return SIZE{pImage->image.width(), pImage->image.height()};
}

// --- layout and painting -------------------------------------------------------------------

void CPaintManagerUI::NeedUpdate() {
    m_impl->updateNeeded = true;
    Invalidate();
}

void CPaintManagerUI::Invalidate() {
    // Invalidates the whole client area without erasing the background; it does nothing before
    // Init.
    if (m_impl->hwnd) InvalidateRect(m_impl->hwnd, nullptr, false);
}

void CPaintManagerUI::Invalidate(const RECT& rcItem) {
    if (m_impl->hwnd) InvalidateRect(m_impl->hwnd, &rcItem, false);
}

bool CPaintManagerUI::IsUpdateNeeded() const { return m_impl->updateNeeded; }

// Does nothing without a root or a window. Runs at most two passes while the flag stays set, then
// clears it even if the second pass asked for more. An empty client area ends the loop without
// laying out.
void CPaintManagerUI::UpdateLayout() {
    Impl& d = *m_impl;
    if (!d.root || !d.hwnd) return;
    // A layout pass may itself ask for another (scroll bars appearing): two passes
    // settle every layout of the kit.
    for (int pass = 0; pass < 2 && d.updateNeeded; ++pass) {
        d.updateNeeded = false;
        RECT rc{};
        GetClientRect(d.hwnd, &rc);
        if (IsRectEmpty(&rc)) return;
        d.root->SetPos(rc, false);
    }
    d.updateNeeded = false;
}

// --- focus, capture, hover ------------------------------------------------------------------

CControlUI* CPaintManagerUI::GetFocus() const { return m_impl->focus; }

// Refuses a control of another manager, or one that is hidden or disabled; null clears the focus.
// The old focus is cleared before its kill-focus event, whose wParam carries the new control, so
// handlers that ask for the focus see no holder. "setfocus" is sent only if the set-focus handler
// left the focus in place.
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    Impl& d = *m_impl;
    if (pControl == d.focus) return;
    if (pControl && (pControl->GetManager() != this || !pControl->IsVisible() || !pControl->IsEnabled())) return;
    if (CControlUI* old = d.focus) {
        d.focus = nullptr;
        d.Event(old, UIEVENT_KILLFOCUS, reinterpret_cast<WPARAM>(pControl));
        SendNotify(old, L"killfocus");
    }
    if (pControl && pControl->GetManager() == this) {
        d.focus = pControl;
        // Keys go to the window unless the control has a text field of its own,
        // which takes them when it receives the set-focus event.
        if (NativeWindow* w = NativeWindow::From(d.hwnd)) w->setFocus(Qt::OtherFocusReason);
        d.Event(pControl, UIEVENT_SETFOCUS);
        if (d.focus == pControl) SendNotify(pControl, L"setfocus");
    }
}

// Capture is only a flag here; it does not change where mouse messages go.
void CPaintManagerUI::SetCapture() { m_impl->captured = true; }
void CPaintManagerUI::ReleaseCapture() { m_impl->captured = false; }
bool CPaintManagerUI::IsCaptured() const { return m_impl->captured; }
CControlUI* CPaintManagerUI::GetHover() const { return m_impl->hover; }

// --- control timers ------------------------------------------------------------------------------

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (!pControl || !qApp) return false;
    Impl& d = *m_impl;
    KillTimer(pControl, nTimerID);
    auto* timer = new QTimer;
    timer->setInterval(static_cast<int>(std::max(1u, uElapse)));
    Impl* impl = &d;
    QObject::connect(timer, &QTimer::timeout, timer, [impl, pControl, nTimerID] {
        if (NativeWindow* w = NativeWindow::From(impl->hwnd))
            w->RunGuarded([&] { impl->Event(pControl, UIEVENT_TIMER, nTimerID); });
        else
            impl->Event(pControl, UIEVENT_TIMER, nTimerID);
    });
    d.timers[{pControl, nTimerID}] = timer;
    timer->start();
    return true;
}

// Returns false when no such timer exists. Deletion is deferred because this may be called from
// the timer's own timeout slot.
bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    auto it = m_impl->timers.find({pControl, nTimerID});
    if (it == m_impl->timers.end()) return false;
    if (QTimer* t = it->second) {
        t->stop();
        t->disconnect();
        t->deleteLater();
    }
    m_impl->timers.erase(it);
    return true;
}

// Removes every timer of one control, whatever its id; ReapObjects relies on this.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_impl->timers.begin(); it != m_impl->timers.end();) {
        if (it->first.first == pControl) {
            if (QTimer* t = it->second) {
                t->stop();
                t->disconnect();
                t->deleteLater();
            }
            it = m_impl->timers.erase(it);
        } else {
            ++it;
        }
    }
}

// Called by no code shown here; the destructor does the same cleanup itself.
void CPaintManagerUI::RemoveAllTimers() {
    for (auto& [key, t] : m_impl->timers) {
        if (t) {
            t->stop();
            t->disconnect();
            t->deleteLater();
        }
    }
    m_impl->timers.clear();
}

// --- option groups --------------------------------------------------------------------------------

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    // The group is created on first use, and a control already in it is refused with false.
    if (!pStrGroupName || !pControl) return false;
    auto& group = m_impl->optionGroups[pStrGroupName];
    if (std::find(group.begin(), group.end(), pControl) != group.end()) return false;
    group.push_back(pControl);
    return true;
}

// Returns a copy, empty for an unknown or null group name, so callers may change the groups while
// walking it.
std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) const {
    if (!pStrGroupName) return {};
    auto it = m_impl->optionGroups.find(pStrGroupName);
    return it == m_impl->optionGroups.end() ? std::vector<CControlUI*>{} : it->second;
}

// A group whose last member leaves is erased; ReapObjects, by contrast, may leave empty groups
// behind.
void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    if (!pStrGroupName) return;
    auto it = m_impl->optionGroups.find(pStrGroupName);
    if (it == m_impl->optionGroups.end()) return;
    it->second.erase(std::remove(it->second.begin(), it->second.end(), pControl), it->second.end());
    if (it->second.empty()) m_impl->optionGroups.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_impl->optionGroups.clear(); }

// --- notifications and filters -------------------------------------------------------------------

bool CPaintManagerUI::AddNotifier(INotifyUI* p) { return AddOnce(m_impl->notifiers, p); }

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) { return RemoveOne(m_impl->notifiers, p); }

// The mouse position and time are stamped even on queued copies. Asynchronous messages are copied
// into a batch, and the first one posts the flush. Synchronous delivery walks a copy of the list,
// skips notifiers removed meanwhile and stops at once if a Notify destroyed the manager.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Impl& d = *m_impl;
    Msg.ptMouse = d.lastMouse;
    Msg.dwTimestamp = GetTickCount();
    if (bAsync) {
        d.asyncNotify.push_back(Msg);
        if (d.asyncNotify.size() == 1) d.PostGuarded([](Impl* i) { i->FlushAsync(); });
        return;
    }
    // A notifier may remove itself or others while being told.
    const std::vector<INotifyUI*> notifiers = d.notifiers;
    std::weak_ptr<char> token = d.alive;
    for (INotifyUI* n : notifiers) {
        if (token.expired()) return;
        if (!Contains(d.notifiers, n)) continue;
        n->Notify(Msg);
    }
}

// Builds the message and forwards it; the mouse position and time are filled in by the overload
// above.
void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) { return AddOnce(m_impl->preFilters, p); }

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_impl->preFilters, p); }

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) { return AddOnce(m_impl->filters, p); }

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_impl->filters, p); }

// Walks a copy of the pre-filters; the first filter that reports handled wins, and lRes is written
// only then. Returns true when the manager was destroyed mid-walk, so the caller stops too.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    Impl& d = *m_impl;
    const std::vector<IMessageFilterUI*> filters = d.preFilters;
    std::weak_ptr<char> token = d.alive;
    for (IMessageFilterUI* f : filters) {
        if (token.expired()) return true;
        if (!Contains(d.preFilters, f)) continue;
        bool handled = false;
        const LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

// Always false: no message is translated here.
bool CPaintManagerUI::TranslateMessage(const void*) { return false; }

// Null for an unknown window, or one whose manager was destroyed or never registered.
CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
    NativeWindow* w = NativeWindow::From(hWnd);
    return w ? w->paintManager : nullptr;
}

// lRes starts at 0. The ordinary filters run first over a copy, and the first one that reports
// handled ends processing. For mouse messages the low word of wParam is kept as the key state
// passed to events.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    Impl& d = *m_impl;
    lRes = 0;
    if (!d.hwnd) return false;
    {
        const std::vector<IMessageFilterUI*> filters = d.filters;
        for (IMessageFilterUI* f : filters) {
            if (!Contains(d.filters, f)) continue;
            bool handled = false;
            const LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
            if (handled) {
                lRes = r;
                return true;
            }
        }
    }
    const WORD keys = static_cast<WORD>(wParam & 0xFFFF);
    switch (uMsg) {
    // Sends "windowinit" here if the posted task has not run yet, so it comes before the first
    // paint. Then the layout is updated and the tree paints into the window's current paint
    // context; the message counts as handled.
    case WM_PAINT: {
        d.SendWindowInit();
        UpdateLayout();
        NativeWindow* w = NativeWindow::From(d.hwnd);
        if (w && w->paint.hdc && d.root) d.root->DoPaint(w->paint.hdc, w->paint.rcPaint);
        return true;
    }
    case WM_SIZE:
        // A minimized window keeps its layout; otherwise root and manager are both marked stale.
        if (wParam != SIZE_MINIMIZED && d.root) {
            d.root->NeedUpdate();
            NeedUpdate();
        }
        return false;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (info) {
            // Only positive limits are written; others keep what the caller filled in.
            if (d.minInfo.cx > 0) info->ptMinTrackSize.x = d.minInfo.cx;
            if (d.minInfo.cy > 0) info->ptMinTrackSize.y = d.minInfo.cy;
            if (d.maxInfo.cx > 0) info->ptMaxTrackSize.x = d.maxInfo.cx;
            if (d.maxInfo.cy > 0) info->ptMaxTrackSize.y = d.maxInfo.cy;
        }
        return false;
    }
    // Hover is found again on every move, ignoring controls of another manager. While a button is
    // pressed, the pressed control gets the moves even outside its bounds.
    case WM_MOUSEMOVE: {
        d.lastMouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* next = FindControl(d.lastMouse);
        if (next && next->GetManager() != this) next = nullptr;
        d.SetHover(next, keys);
        if (d.click) d.Event(d.click, UIEVENT_MOUSEMOVE, wParam, lParam, keys);
        else if (d.hover) d.Event(d.hover, UIEVENT_MOUSEMOVE, wParam, lParam, keys);
        return false;
    }
    case WM_MOUSELEAVE:
        d.SetHover(nullptr, 0);
        return false;
    // The pressed control is recorded before focus moves. Only an enabled control takes focus, and
    // the press event is sent only if focus handlers left click pointing at it.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        d.lastMouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* c = FindControl(d.lastMouse);
        if (!c || c->GetManager() != this) return false;
        d.click = c;
        d.captured = true;
        if (c->IsEnabled()) SetFocus(c);
        if (d.click == c)
            d.Event(c, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, wParam, lParam, keys);
        return false;
    }
    // click is cleared before the event, so the release goes to the pressed control wherever the
    // mouse now is, and handlers see no press in progress.
    case WM_LBUTTONUP: {
        d.lastMouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* c = d.click;
        d.click = nullptr;
        d.captured = false;
        if (c) d.Event(c, UIEVENT_BUTTONUP, wParam, lParam, keys);
        return false;
    }
    // Same order as the left press; rclick is checked again after SetFocus.
    case WM_RBUTTONDOWN: {
        d.lastMouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* c = FindControl(d.lastMouse);
        if (!c || c->GetManager() != this) return false;
        d.rclick = c;
        if (c->IsEnabled()) SetFocus(c);
        if (d.rclick == c) d.Event(c, UIEVENT_RBUTTONDOWN, wParam, lParam, keys);
        return false;
    }
    // The context menu event fires only when the release is over the same control that was
    // pressed.
    case WM_RBUTTONUP: {
        d.lastMouse = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CControlUI* c = d.rclick;
        d.rclick = nullptr;
        if (c && c == FindControl(d.lastMouse)) d.Event(c, UIEVENT_CONTEXTMENU, wParam, lParam, keys);
        return false;
    }
    // Wheel coordinates arrive in screen space and are converted to client space. wParam then
    // carries the signed delta (-120 stays -120) and the key state comes from its low word.
    case WM_MOUSEWHEEL: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(d.hwnd, &pt);
        d.lastMouse = pt;
        CControlUI* c = FindControl(pt);
        if (!c || c->GetManager() != this) return false;
        d.Event(c, UIEVENT_SCROLLWHEEL, static_cast<WPARAM>(static_cast<std::intptr_t>(GET_WHEEL_DELTA_WPARAM(wParam))),
                lParam, static_cast<WORD>(LOWORD(wParam)));
        return false;
    }
    // Key messages reach only the focused control; chKey is wParam cut to a TCHAR.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (d.focus) d.Event(d.focus, uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_SYSKEY, wParam, lParam, 0,
                              static_cast<TCHAR>(wParam));
        return false;
    case WM_KEYUP:
        if (d.focus) d.Event(d.focus, UIEVENT_KEYUP, wParam, lParam, 0, static_cast<TCHAR>(wParam));
        return false;
    case WM_CHAR:
        if (d.focus) d.Event(d.focus, UIEVENT_CHAR, wParam, lParam, 0, static_cast<TCHAR>(wParam));
        return false;
    // Clears hover, which sends a leave, and forgets any pressed control.
    case WM_CLOSE:
        d.SetHover(nullptr, 0);
        d.click = d.rclick = nullptr;
        return false;
    case WM_DESTROY:
        // The root is the sender of "winexit"; without a root nothing is sent.
        if (d.root) SendNotify(d.root, L"winexit");
        return false;
    default:
        return false;
    }
}

}  // namespace DuiLib
