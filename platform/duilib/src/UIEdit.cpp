/*
 * CEditUI is a single-line text field that keeps its text in m_sText and, once it has a manager
 * and a position, shows a native QLineEdit over its text rectangle. Setters store each setting in
 * a member and push it to the widget when one exists. ApplyNativeStyle re-applies every stored
 * setting, so a newly made widget matches the control. OnNativeLayout runs after manager,
 * position, visibility and padding changes; it ensures and places the widget and wires user edits
 * and Return to "textchanged" and "return" notifications. Painting draws text itself only while no
 * widget is showing.
 */
#include "duilib/UIEdit.h"

#include <QLineEdit>
#include <QPalette>
#include <QPointer>

#include "HotState.h"
#include "NativeChildSlot.h"
#include "RenderContext.h"
#include "duilib/UIRender.h"

namespace DuiLib {

struct CEditUI::Native {
    detail::NativeChildSlot<QLineEdit> edit;
};

CEditUI::CEditUI() : m_native(std::make_unique<Native>()) {
    // Default inner margins of 4 by 3 pixels, used both for painting the text and for placing the
    // native widget.
    m_rcTextPadding = RECT{4, 3, 4, 3};
    // Zero means no background: ApplyNativeStyle then gives the widget a transparent base and
    // turns auto-fill off.
    m_dwEditbkColor = 0;
}

CEditUI::~CEditUI() = default;

LPCTSTR CEditUI::GetClass() const { return L"EditUI"; }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Edit") return this;
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const {
    // A disabled field keeps only the base flags, so it takes no cursor and no tab stop.
    if (!IsEnabled()) return CControlUI::GetControlFlags();
    return UIFLAG_SETCURSOR | UIFLAG_TABSTOP;
}

CDuiString CEditUI::GetText() const {
    // The widget's text is read while it exists; m_sText is the fallback before any widget is
    // made.
    if (m_native->edit) return FromQString(m_native->edit->text());
    return m_sText;
}

void CEditUI::SetText(LPCTSTR pstrText) {
    CDuiString text(pstrText);
    // A limit of 0 means no limit; with a limit of 5, "abcdefg" is stored as "abcde".
    if (m_uMaxChar > 0 && text.GetLength() > static_cast<int>(m_uMaxChar)) text = text.Left(static_cast<int>(m_uMaxChar));
    m_sText = text;
    // A text set by the program is not a change by the user: no "textchanged".
    if (m_native->edit && m_native->edit->text() != ToQString(text)) m_native->edit->setText(ToQString(text));
    Invalidate();
}

void CEditUI::SetEnabled(bool bEnable) {
    CLabelUI::SetEnabled(bEnable);
    // Clearing the state drops any hot flag, so a disabled field is not painted with the hot
    // image.
    if (!IsEnabled()) m_uButtonState = 0;
    if (m_native->edit) m_native->edit->setEnabled(bEnable);
}

void CEditUI::SetVisible(bool bVisible) {
    CLabelUI::SetVisible(bVisible);
    // Re-running the native layout makes the widget follow the new visibility.
    OnNativeLayout();
}

void CEditUI::SetInternVisible(bool bVisible) {
    CLabelUI::SetInternVisible(bVisible);
    OnNativeLayout();
}

void CEditUI::SetMaxChar(UINT uMax) {
    m_uMaxChar = uMax;
    // The widget has no "unlimited" setting, so 0 maps to 32767, QLineEdit's default maximum.
    if (m_native->edit) m_native->edit->setMaxLength(uMax > 0 ? static_cast<int>(uMax) : 32767);
}
UINT CEditUI::GetMaxChar() const { return m_uMaxChar; }

void CEditUI::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    if (m_native->edit) m_native->edit->setReadOnly(bReadOnly);
    Invalidate();
}
bool CEditUI::IsReadOnly() const { return m_bReadOnly; }

void CEditUI::SetPasswordMode(bool bPasswordMode) {
    m_bPasswordMode = bPasswordMode;
    if (m_native->edit) m_native->edit->setEchoMode(bPasswordMode ? QLineEdit::Password : QLineEdit::Normal);
    Invalidate();
}
bool CEditUI::IsPasswordMode() const { return m_bPasswordMode; }
// Only the painted fallback in PaintText uses this character; the widget keeps its own password
// echo.
void CEditUI::SetPasswordChar(TCHAR c) { m_cPasswordChar = c; }

void CEditUI::SetHint(LPCTSTR pstrHint) {
    m_sHint = pstrHint;
    if (m_native->edit) m_native->edit->setPlaceholderText(ToQString(m_sHint));
    Invalidate();
}
CDuiString CEditUI::GetHint() const { return m_sHint; }

void CEditUI::SetNativeEditBkColor(DWORD c) {
    m_dwEditbkColor = c;
    ApplyNativeStyle();
}
DWORD CEditUI::GetNativeEditBkColor() const { return m_dwEditbkColor; }

void CEditUI::SetSel(long nStartChar, long nEndChar) {
    if (!m_native->edit) return;
    // A negative end means "to the end": SetSel(2, -1) on "hello" selects from 2 with length 3.
    if (nEndChar < 0) nEndChar = m_native->edit->text().size();
    m_native->edit->setSelection(static_cast<int>(nStartChar), static_cast<int>(nEndChar - nStartChar));
}
void CEditUI::SetSelAll() {
    if (m_native->edit) m_native->edit->selectAll();
}

LPCTSTR CEditUI::GetNormalImage() const { return m_sNormalImage; }
void CEditUI::SetNormalImage(LPCTSTR p) {
    m_sNormalImage = p;
    Invalidate();
}
LPCTSTR CEditUI::GetHotImage() const { return m_sHotImage; }
void CEditUI::SetHotImage(LPCTSTR p) {
    m_sHotImage = p;
    Invalidate();
}
LPCTSTR CEditUI::GetFocusedImage() const { return m_sFocusedImage; }
void CEditUI::SetFocusedImage(LPCTSTR p) {
    m_sFocusedImage = p;
    Invalidate();
}
LPCTSTR CEditUI::GetDisabledImage() const { return m_sDisabledImage; }
void CEditUI::SetDisabledImage(LPCTSTR p) {
    m_sDisabledImage = p;
    Invalidate();
}

void CEditUI::ApplyNativeStyle() {
    QLineEdit* e = m_native->edit.get();
    if (!e) return;
    e->setFrame(false);
    QPalette pal = e->palette();
    // Transparent base when no colour is set, so the control's own background shows through.
    pal.setColor(QPalette::Base, m_dwEditbkColor ? ToQColor(m_dwEditbkColor) : QColor(Qt::transparent));
    // Text colour falls back to the manager's default font colour, then to opaque black.
    DWORD text = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    pal.setColor(QPalette::Text, ToQColor(text));
    pal.setColor(QPalette::PlaceholderText, ToQColor(m_dwHintColor));
    e->setPalette(pal);
    e->setAutoFillBackground(m_dwEditbkColor != 0);
    if (m_pManager) {
        if (const TFontInfo* f = m_pManager->GetFontInfo(m_iFont)) e->setFont(f->font);
    }
    // Vertical centring is always used; DT_CENTER wins over DT_RIGHT, and anything else is
    // left-aligned.
    Qt::Alignment align = Qt::AlignVCenter;
    if (m_uTextStyle & DT_CENTER) align |= Qt::AlignHCenter;
    else if (m_uTextStyle & DT_RIGHT) align |= Qt::AlignRight;
    else align |= Qt::AlignLeft;
    e->setAlignment(align);
    e->setEchoMode(m_bPasswordMode ? QLineEdit::Password : QLineEdit::Normal);
    e->setReadOnly(m_bReadOnly);
    e->setMaxLength(m_uMaxChar > 0 ? static_cast<int>(m_uMaxChar) : 32767);
    e->setPlaceholderText(ToQString(m_sHint));
    e->setEnabled(IsEnabled());
}

void CEditUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    CLabelUI::SetManager(pManager, pParent, bInit);
    OnNativeLayout();
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CLabelUI::SetPos(rc, bNeedInvalidate);
    OnNativeLayout();
}

void CEditUI::OnNativeLayout() {
    // The first callback saves a widget's text into m_sText; the second styles a widget, loads
    // m_sText into it and connects its signals. Ensure returns whether the widget is to be placed.
    const bool placed = m_native->edit.Ensure(
        this, [this](QLineEdit* old) { m_sText = FromQString(old->text()); },
        [this](QLineEdit* e) {
            ApplyNativeStyle();
            e->setText(ToQString(m_sText));
            // textEdited fires only for user typing. m_sText is updated before the notification,
            // so handlers see the new text; the widget is the connection context, so the
            // connection ends with it.
            QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& text) {
                m_sText = FromQString(text);
                if (m_pManager) {
                    CPaintManagerUI* pm = m_pManager;
                    detail::RunGuarded(pm, [pm, this] { pm->SendNotify(this, L"textchanged"); });
                }
            });
            QObject::connect(e, &QLineEdit::returnPressed, e, [this] {
                if (m_pManager) {
                    CPaintManagerUI* pm = m_pManager;
                    detail::RunGuarded(pm, [pm, this] { pm->SendNotify(this, L"return"); });
                }
            });
        });
    // The widget covers the text rectangle, the item rectangle minus the text padding.
    if (placed) detail::PlaceNativeChild(m_native->edit.get(), this, GetTextRect());
}

void CEditUI::DoEvent(TEventUI& event) {
    // Mouse events are passed to the label unchanged while mouse input is disabled.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        // The native widget is told to follow the control's focus, taking the enabled state into
        // account.
        m_native->edit.FollowFocus(m_bFocused, IsEnabled());
        Invalidate();
        return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
        // Entering and leaving only toggle the hot bit in m_uButtonState, which PaintStatusImage
        // reads.
        detail::TrackHot(*this, event.Type, m_uButtonState);
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_BUTTONUP:
    case UIEVENT_DBLCLICK:
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_SETCURSOR:
        // These mouse events are consumed here and are not passed to the label.
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"readonly") SetReadOnly(ParseBool(pstrValue));
    else if (name == L"password") SetPasswordMode(ParseBool(pstrValue));
    else if (name == L"maxchar") SetMaxChar(static_cast<UINT>(std::wcstoul(pstrValue, nullptr, 10)));
    else if (name == L"hint" || name == L"tipvalue") SetHint(pstrValue);
    else if (name == L"hintcolor" || name == L"tipvaluecolor") {
        m_dwHintColor = ParseColor(pstrValue);
        ApplyNativeStyle();
    } else if (name == L"normalimage") SetNormalImage(pstrValue);
    else if (name == L"hotimage") SetHotImage(pstrValue);
    else if (name == L"focusedimage") SetFocusedImage(pstrValue);
    else if (name == L"disabledimage") SetDisabledImage(pstrValue);
    else if (name == L"nativebkcolor") SetNativeEditBkColor(ParseColor(pstrValue));
    else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
        // The label stores these; the native widget is then restyled so it matches the new font,
        // colour, alignment or enabled state.
        if (name == L"textcolor" || name == L"font" || name == L"align" || name == L"enabled") ApplyNativeStyle();
        // New padding changes the text rectangle, so the widget is placed again.
        if (name == L"textpadding") OnNativeLayout();
    }
}

void CEditUI::PaintStatusImage(HDC hDC) {
    // Focus and disabled bits are recomputed at each paint from the control's current state.
    if (IsFocused()) m_uButtonState |= UISTATE_FOCUSED;
    else m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled()) m_uButtonState |= UISTATE_DISABLED;
    else m_uButtonState &= ~UISTATE_DISABLED;
    // Priority is disabled, focused, hot, then normal; if drawing an image fails, the next state
    // is tried.
    if ((m_uButtonState & UISTATE_DISABLED) && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if ((m_uButtonState & UISTATE_FOCUSED) && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

void CEditUI::PaintText(HDC hDC) {
    // The field paints its own text while it exists.
    if (m_native->edit && !m_native->edit->isHidden()) return;
    CDuiString text = m_sText;
    // Masking keeps the length: "abc" becomes three password characters.
    if (m_bPasswordMode) text = CDuiString(std::wstring(static_cast<size_t>(text.GetLength()), m_cPasswordChar));
    DWORD color = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    // The hint shows only when the text is empty; in password mode the masked text is empty
    // exactly when the real text is.
    if (text.IsEmpty()) {
        text = m_sHint;
        color = m_dwHintColor;
    }
    // A disabled field uses the disabled colour or a fixed grey, even for the hint.
    if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : 0xFFA7A6AA;
    RECT rc = GetTextRect();
    // Always single line and vertically centred; only the horizontal alignment comes from
    // m_uTextStyle.
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, m_iFont, DT_SINGLELINE | DT_VCENTER | (m_uTextStyle & (DT_CENTER | DT_RIGHT)));
}

}  // namespace DuiLib
