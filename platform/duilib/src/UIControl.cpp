/*
 * Implements the base control of the UI library, together with parsers that turn attribute text
 * into rectangles, sizes, colours and booleans. Each setter compares the new value with the old
 * one, stores it, and then reports the change to the paint manager: Invalidate only repaints the
 * control's area, while NeedParentUpdate asks the parent to lay out again. SetAttribute maps
 * markup attribute names onto these setters, which lets a builder configure a control from text.
 * DoPaint draws in a fixed order: background colour, background image, status image, fore image,
 * text and finally border. DoEvent handles focus, timer and menu events and passes the rest up to
 * the parent.
 */
#include "duilib/UIControl.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QCoreApplication>

#include <cwctype>

#include "ImageString.h"
#include "RenderContext.h"
#include "duilib/UIBase.h"
#include "duilib/UIRender.h"

namespace DuiLib {

// Reads up to four integers separated by spaces or commas; fields with no number stay 0. For
// example, "10, 20,30" gives {10,20,30,0}. A null value is read as an empty string, which gives
// all zeros.
RECT ParseRect(LPCTSTR pstrValue) {
    LONG v[4] = {0, 0, 0, 0};
    const wchar_t* p = pstrValue ? pstrValue : L"";
    for (int i = 0; i < 4 && *p; ++i) {
        wchar_t* end = nullptr;
        v[i] = static_cast<LONG>(std::wcstol(p, &end, 10));
        // When wcstol converts nothing, parsing stops at the first text that is not a number, and
        // the remaining fields stay 0.
        if (end == p) break;
        p = end;
        while (*p && (std::iswspace(static_cast<wint_t>(*p)) || *p == L',')) ++p;
    }
    return RECT{v[0], v[1], v[2], v[3]};
}

// Uses only the first two numbers, so "4,6" gives {4,6}.
SIZE ParseSize(LPCTSTR pstrValue) {
    RECT rc = ParseRect(pstrValue);
    return SIZE{rc.left, rc.top};
}

// A leading '#' or "0x" selects hex; otherwise the value is read as decimal. A null value gives 0,
// which PaintBkColor and PaintBorder treat as "not set".
DWORD ParseColor(LPCTSTR pstrValue) {
    if (!pstrValue) return 0;
    const wchar_t* p = pstrValue;
    while (std::iswspace(static_cast<wint_t>(*p))) ++p;
    // Some attribute lists write a colour as "=#AARRGGBB".
    if (*p == L'=') ++p;
    int base = 10;
    if (*p == L'#') {
        ++p;
        base = 16;
    } else if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
        p += 2;
        base = 16;
    }
    wchar_t* end = nullptr;
    const unsigned long v = std::wcstoul(p, &end, base);
    // Only exactly six hex digits get an opaque alpha added: "#336699" gives 0xFF336699. Eight
    // digits are kept as written, so "#80336699" gives 0x80336699.
    if (base == 16 && end - p == 6) return static_cast<DWORD>(0xFF000000u | v);
    return static_cast<DWORD>(v);
}

// "true" matches in any case, while "1" must match exactly; every other value, including an empty
// one, is false.
bool ParseBool(LPCTSTR pstrValue) {
    CDuiString v(pstrValue);
    return v.CompareNoCase(L"true") == 0 || v == L"1";
}

// Maximum sizes start at 9999, so a control with no maxwidth or maxheight attribute is bounded
// only by that value.
CControlUI::CControlUI() {
    m_cxyMax.cx = 9999;
    m_cxyMax.cy = 9999;
}

// Only a control attached to a manager reports itself to ReapObjects before it is destroyed.
CControlUI::~CControlUI() {
    if (m_pManager) m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName; }
LPCTSTR CControlUI::GetClass() const { return L"ControlUI"; }

// The base control answers only "Control". The dialog builder asks for "Container" and relies on
// getting null here to recognise a control that cannot hold children.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Control") return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CControlUI* CControlUI::GetParent() const { return m_pParent; }
CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

// Init runs only when bInit is set and a parent is given, so a root control attached with no
// parent is not initialised here.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    if (bInit && m_pParent) Init();
}

CDuiString CControlUI::GetText() const { return m_sText; }

void CControlUI::SetText(LPCTSTR pstrText) {
    // Setting unchanged text skips the repaint.
    if (m_sText == pstrText) return;
    m_sText = pstrText;
    Invalidate();
}

DWORD CControlUI::GetBkColor() const { return m_dwBackColor; }
void CControlUI::SetBkColor(DWORD c) {
    if (m_dwBackColor == c) return;
    m_dwBackColor = c;
    Invalidate();
}
DWORD CControlUI::GetBkColor2() const { return m_dwBackColor2; }
void CControlUI::SetBkColor2(DWORD c) {
    if (m_dwBackColor2 == c) return;
    m_dwBackColor2 = c;
    Invalidate();
}
DWORD CControlUI::GetBorderColor() const { return m_dwBorderColor; }
void CControlUI::SetBorderColor(DWORD c) {
    if (m_dwBorderColor == c) return;
    m_dwBorderColor = c;
    Invalidate();
}
DWORD CControlUI::GetFocusBorderColor() const { return m_dwFocusBorderColor; }
void CControlUI::SetFocusBorderColor(DWORD c) {
    if (m_dwFocusBorderColor == c) return;
    m_dwFocusBorderColor = c;
    Invalidate();
}
int CControlUI::GetBorderSize() const { return m_nBorderSize; }
void CControlUI::SetBorderSize(int n) {
    if (m_nBorderSize == n) return;
    m_nBorderSize = n;
    Invalidate();
}
SIZE CControlUI::GetBorderRound() const { return m_cxyBorderRound; }
// Unlike the other setters, this one repaints even when the value is unchanged.
void CControlUI::SetBorderRound(SIZE s) {
    m_cxyBorderRound = s;
    Invalidate();
}
LPCTSTR CControlUI::GetBkImage() const { return m_sBkImage; }
void CControlUI::SetBkImage(LPCTSTR p) {
    if (m_sBkImage == p) return;
    m_sBkImage = p;
    Invalidate();
}
LPCTSTR CControlUI::GetForeImage() const { return m_sForeImage; }
void CControlUI::SetForeImage(LPCTSTR p) {
    if (m_sForeImage == p) return;
    m_sForeImage = p;
    Invalidate();
}

// Draws inside m_rcPaint, which DoPaint sets, so this call is meaningful only during a paint pass.
bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify, this);
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

// A reversed rectangle collapses to zero width or height. The first Invalidate repaints the old
// area and the second repaints the new one. Clearing m_bUpdateNeeded marks the layout as applied.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    if (bNeedInvalidate) Invalidate();
    m_rcItem = rc;
    m_bUpdateNeeded = false;
    if (bNeedInvalidate) Invalidate();
}

int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rc) {
    m_rcPadding = rc;
    NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) {
    m_cXY = szXY;
    NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
    // Negative widths are ignored; 0 is accepted.
    if (cx < 0) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}
int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) {
    if (cx < 0) return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx; }
void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0) return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) {
    if (cy < 0) return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy; }
void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0) return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

// The base control ignores the space it is offered and reports only its fixed size.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

CDuiString CControlUI::GetToolTip() const { return m_sToolTip; }
void CControlUI::SetToolTip(LPCTSTR t) { m_sToolTip = t; }
const CDuiString& CControlUI::GetUserData() { return m_sUserData; }
void CControlUI::SetUserData(LPCTSTR t) { m_sUserData = t; }
UINT_PTR CControlUI::GetTag() const { return m_pTag; }
void CControlUI::SetTag(UINT_PTR tag) { m_pTag = tag; }

// A control is visible only when both its own flag and the flag set through SetInternVisible are
// true.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

// Effective visibility is compared before and after, so a relayout happens only when it actually
// changes. For example, a control hidden through SetInternVisible does not relayout when
// m_bVisible toggles. The old rectangle is invalidated directly because Invalidate returns early
// once the control is invisible.
void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    const bool wasVisible = IsVisible();
    m_bVisible = bVisible;
    if (m_bFocused && !m_bVisible && m_pManager) m_pManager->SetFocus(nullptr);
    if (IsVisible() != wasVisible) {
        NeedParentUpdate();
        if (!IsVisible() && m_pManager) m_pManager->Invalidate(m_rcItem);
    }
}

// Changing this flag only drops focus when hiding; it triggers no relayout or repaint.
void CControlUI::SetInternVisible(bool bVisible) {
    m_bInternVisible = bVisible;
    if (!bVisible && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }
void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable) return;
    m_bEnabled = bEnable;
    Invalidate();
}
bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool b) { m_bMouseEnabled = b; }
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool b) { m_bKeyboardEnabled = b; }
bool CControlUI::IsFocused() const { return m_bFocused; }
void CControlUI::SetFocus() {
    if (m_pManager) m_pManager->SetFocus(this);
}
bool CControlUI::IsFloat() const { return m_bFloat; }
void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat) return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

// Each flag in uFlags filters the control out when its test fails. UIFIND_HITTEST requires pData
// to point to a POINT, because pData is cast to one. Otherwise the callback decides what is
// returned.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    if ((uFlags & UIFIND_HITTEST) && (!m_bMouseEnabled || !PtInRect(&m_rcItem, *static_cast<POINT*>(pData))))
        return nullptr;
    return Proc(this, pData);
}

// Off the GUI thread, the whole paint window is invalidated instead of calling into the manager.
// On the GUI thread, the rectangle is clipped by every ancestor in turn.
void CControlUI::Invalidate() {
    if (!m_pManager) return;
    if (qApp && QThread::currentThread() != qApp->thread()) {
        // Another thread changed the control: repaint the window from its own thread.
        InvalidateRect(m_pManager->GetPaintWindow(), nullptr, false);
        return;
    }
    if (!IsVisible()) return;
    RECT rc = m_rcItem;
    // Only the part that the ancestors leave visible.
    for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
        RECT clip;
        const RECT& parent = p->GetPos();
        // For example, an item at {0,0,100,100} inside a parent at {50,50,200,200} repaints only
        // {50,50,100,100}. If any ancestor does not overlap the item, nothing is repainted.
        if (!IntersectRect(&clip, &rc, &parent)) return;
        rc = clip;
    }
    m_pManager->Invalidate(rc);
}

bool CControlUI::IsUpdateNeeded() const { return m_bUpdateNeeded; }

void CControlUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager) m_pManager->NeedUpdate();
}

// A change in size or placement affects siblings, so the parent lays out again. A control without
// a parent marks only itself.
void CControlUI::NeedParentUpdate() {
    if (m_pParent) m_pParent->NeedUpdate();
    else NeedUpdate();
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init() { DoInit(); }
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

// The focus flags change only through these events, never in SetFocus itself. Unhandled events go
// to the parent's DoEvent, which skips the parent's Event.
void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_SETCURSOR:
        return;
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return;
    case UIEVENT_TIMER:
        if (m_pManager) m_pManager->SendNotify(this, L"timer", event.wParam, event.lParam);
        return;
    case UIEVENT_CONTEXTMENU:
        // A context menu is reported only when the "menu" attribute is on; otherwise the event
        // goes to the parent.
        if (m_bMenuUsed && m_pManager) {
            m_pManager->SendNotify(this, L"menu", event.wParam, event.lParam);
            return;
        }
        break;
    default:
        break;
    }
    if (m_pParent) m_pParent->DoEvent(event);
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    // "pos" holds two corners. For example, "10,20,110,70" stores {10,20} in m_cXY and a fixed
    // size of {100,50}; reversed corners give a size of 0.
    if (name == L"pos") {
        RECT rc = ParseRect(pstrValue);
        m_cXY = SIZE{rc.left, rc.top};
        m_cxyFixed = SIZE{std::max<LONG>(0, rc.right - rc.left), std::max<LONG>(0, rc.bottom - rc.top)};
        NeedParentUpdate();
    } else if (name == L"padding") {
        SetPadding(ParseRect(pstrValue));
    } else if (name == L"bkcolor" || name == L"bkcolor1") {
        SetBkColor(ParseColor(pstrValue));
    } else if (name == L"bkcolor2") {
        SetBkColor2(ParseColor(pstrValue));
    } else if (name == L"bordercolor") {
        SetBorderColor(ParseColor(pstrValue));
    } else if (name == L"focusbordercolor") {
        SetFocusBorderColor(ParseColor(pstrValue));
    } else if (name == L"bordersize") {
        SetBorderSize(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"borderround") {
        SetBorderRound(ParseSize(pstrValue));
    } else if (name == L"bkimage") {
        SetBkImage(pstrValue);
    } else if (name == L"foreimage") {
        SetForeImage(pstrValue);
    } else if (name == L"width") {
        SetFixedWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"height") {
        SetFixedHeight(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"minwidth") {
        SetMinWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"minheight") {
        SetMinHeight(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"maxwidth") {
        SetMaxWidth(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"maxheight") {
        SetMaxHeight(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    } else if (name == L"name") {
        SetName(pstrValue);
    } else if (name == L"text") {
        SetText(pstrValue);
    } else if (name == L"tooltip") {
        SetToolTip(pstrValue);
    } else if (name == L"userdata") {
        SetUserData(pstrValue);
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(pstrValue));
    } else if (name == L"mouse") {
        SetMouseEnabled(ParseBool(pstrValue));
    } else if (name == L"keyboard") {
        SetKeyboardEnabled(ParseBool(pstrValue));
    } else if (name == L"visible") {
        SetVisible(ParseBool(pstrValue));
    } else if (name == L"float") {
        CDuiString v(pstrValue);
        // A value containing a comma also makes the control float, even though ParseBool would
        // reject it.
        SetFloat(ParseBool(pstrValue) || v.Find(L',') >= 0);
    } else if (name == L"menu") {
        // Only stores the flag; it triggers no repaint or relayout.
        m_bMenuUsed = ParseBool(pstrValue);
    }
}

// Applies each name and value pair through SetAttribute, so later pairs override earlier ones.
// Returns this so calls can be chained.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    ForEachAttribute(pstrList, [this](const CDuiString& n, const CDuiString& v) { SetAttribute(n, v); });
    return this;
}

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // Nothing is drawn when the control lies outside the area being painted. m_rcPaint keeps the
    // overlap for the Paint helpers.
    if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
    QPainter* p = PainterOf(hDC);
    // Round clipping needs a painter and both radii positive. The border is drawn after restore,
    // outside the clip. The radii are halved, so borderround "8,8" gives corners of radius 4.
    const bool rounded = p && m_cxyBorderRound.cx > 0 && m_cxyBorderRound.cy > 0;
    if (rounded) {
        // Round corners clip the control's whole drawing, pictures included.
        p->save();
        QPainterPath path;
        path.addRoundedRect(QRectF(ToQRect(m_rcItem)), m_cxyBorderRound.cx / 2.0, m_cxyBorderRound.cy / 2.0);
        p->setClipPath(path, Qt::IntersectClip);
        p->setRenderHint(QPainter::Antialiasing);
    }
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    // The fore image lies over the state's picture, under the text.
    if (!m_sForeImage.IsEmpty()) DrawImage(hDC, m_sForeImage);
    PaintText(hDC);
    if (rounded) p->restore();
    PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC) {
    // A background colour of 0 means no background. With a second colour, a gradient covers the
    // whole m_rcItem; otherwise only the painted overlap is filled.
    if (m_dwBackColor == 0) return;
    if (m_dwBackColor2 != 0) CRenderEngine::DrawGradient(hDC, m_rcItem, m_dwBackColor, m_dwBackColor2, true, 16);
    else CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC) {
    if (m_sBkImage.IsEmpty()) return;
    DrawImage(hDC, m_sBkImage);
}

// Empty hooks: the base control has no state image and no text to draw.
void CControlUI::PaintStatusImage(HDC) {}
void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC) {
    if (m_nBorderSize <= 0) return;
    // The focus colour is used only while focused and only when it is nonzero. A round border
    // needs just one positive radius, whereas clipping in DoPaint needs both.
    DWORD color = (m_bFocused && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
    if (color == 0) return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_nBorderSize, m_cxyBorderRound.cx, m_cxyBorderRound.cy, color);
    else
        CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, color);
}

void CControlUI::OnNativeLayout() {}

}  // namespace DuiLib
