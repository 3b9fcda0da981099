/*
 * Runs a self-deleting popup menu. Init stores the owner, type and position and calls Open, which
 * makes the shadow and then the window. WM_CREATE builds the menu layout and places it; each later
 * move or size pushes it back inside the work area and drags the shadow along. Item clicks are
 * reported through IDealNotify, and closing comes from selection, Escape or lost focus.
 * OnFinalMessage tells the owner, then deletes the object.
 */
#include "frame/MenuWnd.h"

#include "frame/FrameRules.h"
#include "frame/ShadowWnd.h"
#include "util/Log.h"

#include <algorithm>

using namespace DuiLib;

namespace {
constexpr const char* kLog = "DuiFrame";
}

CMenuWnd::CMenuWnd() = default;

bool CMenuWnd::Init(IDealNotify* owner, int menuType, CControlUI* ownerControl, POINT pos) {
    if (!owner || !ownerControl) return false;
    m_pOwnerControl = ownerControl;
    CPaintManagerUI* pm = ownerControl->GetManager();
    m_pOwner = owner;
    m_menuType = menuType;
    m_pos = pos;
    // When the owner control has no paint manager, the menu opens with no owner window.
    return Open(pm ? pm->GetPaintWindow() : nullptr);
}

bool CMenuWnd::Init(IDealNotify* owner, int menuType, HWND ownerWnd, POINT pos) {
    if (!owner || !ownerWnd) return false;
    m_pOwner = owner;
    m_menuType = menuType;
    m_pos = pos;
    return Open(ownerWnd);
}

bool CMenuWnd::Open(HWND ownerWnd) {
    // The shadow is made before the menu so that it lies beneath it. Both start at default
    // positions, and PlaceInWorkArea moves the menu.
    m_shadow.Make(ownerWnd, kShadowImageMenu, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    if (!Create(ownerWnd, L"", kMenuStyle, kMenuExStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT)) {
        m_shadow.Destroy();
        return false;
    }
    DuiLib::ShowWindow(m_hWnd, SW_SHOW);
    // The window the menu belongs to keeps its active look while the menu has
    // the focus.
    HWND top = m_hWnd;
    while (HWND parent = GetParent(top)) top = parent;
    // Only an owned menu sends this, with activation 1, so the top window keeps drawing as active
    // while the menu holds the focus.
    if (top != m_hWnd) DuiLib::SendMessage(top, WM_NCACTIVATE, 1, 0);
    return true;
}

CListLabelElementUI* CMenuWnd::AddItem(LPCTSTR attributeList) {
    if (!m_pList) return nullptr;
    auto* item = new CListLabelElementUI;
    item->ApplyAttributeList(attributeList);
    // The list takes the item only when Add succeeds; otherwise it is deleted here and null is
    // returned.
    if (!m_pList->Add(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

LRESULT CMenuWnd::OnCreate() {
    m_pm.Init(m_hWnd);
    CDialogBuilder builder;
    // With no builder callback, the menu layout can use only stock controls.
    CControlUI* root = builder.Create(L"MainWnd\\Menu.xml", nullptr, nullptr, &m_pm);
    if (!root) {
        TVR_LOG_ERR(kLog) << "CMenuWnd::OnCreate | cannot build MainWnd\\Menu.xml: "
                          << builder.GetLastErrorMessage().str();
        return -1;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    m_pm.SetRoundCorner(3, 3);
    // This stays null when there is no "menu" control or it is not a list, and AddItem then adds
    // nothing.
    m_pList = static_cast<CListUI*>(m_pm.FindControl(L"menu") ? m_pm.FindControl(L"menu")->GetInterface(L"List")
                                                              : nullptr);
    PlaceInWorkArea();
    return 0;
}

RECT CMenuWnd::WorkArea(HWND window) {
    MONITORINFO mi{};
    // An empty rectangle on failure is read by KeepInWorkArea as an unknown area and left alone.
    if (!GetMonitorInfo(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi)) return RECT{0, 0, 0, 0};
    return mi.rcWork;
}

void CMenuWnd::PlaceInWorkArea() {
    // At creation the window has no size yet; the owner sizes (and may move)
    // it afterwards, and every later move or size keeps it inside again.
    SetWindowPos(m_hWnd, nullptr, m_pos.x, m_pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    KeepInWorkArea();
}

void CMenuWnd::KeepInWorkArea() {
    RECT rc{};
    if (!m_hWnd || !GetWindowRect(m_hWnd, &rc)) return;
    const RECT work = WorkArea(m_hWnd);
    if (work.right <= work.left || work.bottom <= work.top) return;
    // One axis: inside [low, high), or at low when the window is wider.
    auto inside = [](int at, int size, int low, int high) { return std::max<int>(low, std::min<int>(at, high - size)); };
    const int x = inside(rc.left, rc.right - rc.left, work.left, work.right);
    const int y = inside(rc.top, rc.bottom - rc.top, work.top, work.bottom);
    // Moving only when needed stops the chain: the WM_MOVE this causes finds the window already
    // inside and moves nothing.
    if (x != rc.left || y != rc.top)
        SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMenuWnd::Notify(TNotifyUI& msg) {
    // The chosen name goes to the owner on "itemclick", and the menu closes on "itemselect".
    if (msg.sType == L"itemclick") {
        if (m_pOwner && msg.pSender) m_pOwner->DealNotify(m_pOwnerControl, m_menuType, msg.pSender->GetName());
    } else if (msg.sType == L"itemselect") {
        Close(1);
    }
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_CLOSE:
        // The menu's shadow is closed without being hidden first. The break lets the default
        // processing destroy the menu window.
        m_shadow.CloseWithOwner(false);
        break;
    case WM_DESTROY:
        m_shadow.Destroy();
        break;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) {
            RECT rc{};
            GetWindowRect(m_hWnd, &rc);
            // The region cuts 13 pixels off every side: a 168×120 menu shows (13,13) to (155,107),
            // and the rest is left to the shadow.
            HRGN rgn = CreateRectRgn(13, 13, rc.right - rc.left - 13, rc.bottom - rc.top - 13);
            SetWindowRgn(m_hWnd, rgn, true);
            DeleteObject(rgn);
        }
        KeepInWorkArea();
        m_shadow.FollowSize(m_hWnd);
        break;
    case WM_MOVE:
        KeepInWorkArea();
        m_shadow.FollowMove(m_hWnd);
        break;
    case WM_KILLFOCUS: {
        LRESULT kept = 0;
        if (m_shadow.KeepsFocus(m_hWnd, uMsg, wParam, lParam, kept)) return kept;
        // Focus that moves to any window other than the menu and its shadow closes the menu.
        Close(1);
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) Close(1);
        // Every key-down is swallowed here, not only Escape, so the list never sees keys.
        return 0;
    // Wheel messages are answered here and never reach the paint manager.
    case WM_MOUSEWHEEL:
        return 0;
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::OnFinalMessage(HWND hWnd) {
    m_pm.RemoveNotifier(this);
    if (m_pOwner) m_pOwner->OnMenuGone(hWnd);
    // The owner is told while the handle still names the menu. After delete this, no member may be
    // touched.
    delete this;
}
