/*
 * CRichEditUI shows an editable text area backed by a native QTextEdit, which the Native slot
 * creates lazily whenever OnNativeLayout runs. The control also keeps its text in m_sText and
 * optional formatted runs in m_runs. That way, the text survives before the widget exists and is
 * copied back out when a widget is replaced. Style setters store their value and push it through
 * ApplyNativeStyle. Layout, visibility and manager changes all route through OnNativeLayout to
 * create and position the widget. User edits refresh m_sText and send "textchanged", while
 * programmatic text changes are silenced by the settingText flag.
 */
#include "duilib/UIRichEdit.h"

#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "NativeChildSlot.h"
#include "RenderContext.h"

namespace DuiLib {

struct CRichEditUI::Native {
    detail::NativeChildSlot<QTextEdit> edit;
    bool settingText = false;  // set while the program sets the text: no "textchanged" then
};

CRichEditUI::CRichEditUI() : m_native(std::make_unique<Native>()) {}

CRichEditUI::~CRichEditUI() = default;

LPCTSTR CRichEditUI::GetClass() const { return L"RichEditUI"; }

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"RichEdit") return this;
    return CContainerUI::GetInterface(pstrName);
}

// A disabled edit takes neither the cursor nor a tab stop.
UINT CRichEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0; }

CDuiString CRichEditUI::GetText() const {
    // While the widget exists it is the source of truth, since user typing lands there and not in
    // m_sText.
    if (m_native->edit) return FromQString(m_native->edit->toPlainText());
    return m_sText;
}

void CRichEditUI::SetText(LPCTSTR pstrText) {
    CDuiString text(pstrText);
    // The limit is applied only here, and a limit of 0 or less means none; with limit 5, "abcdefg"
    // becomes "abcde".
    if (m_iLimitText > 0 && text.GetLength() > m_iLimitText) text = text.Left(m_iLimitText);
    m_sText = text;
    // Dropping the runs makes a later widget re-creation show this plain text rather than stale
    // formatted runs.
    m_runs.clear();
    if (m_native->edit) {
        m_native->settingText = true;
        m_native->edit->setPlainText(ToQString(text));
        m_native->settingText = false;
    }
    Invalidate();
}

namespace {

// The widget is cleared and each run is inserted at one cursor with its own bold and italic
// format, so runs follow one another; the caret then returns to the start.
void InsertRuns(QTextEdit* e, const std::vector<CRichEditUI::TextRun>& runs) {
    e->clear();
    QTextCursor cursor(e->document());
    for (const CRichEditUI::TextRun& run : runs) {
        QTextCharFormat format;
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.italic);
        cursor.insertText(ToQString(CDuiString(run.text)), format);
    }
    e->moveCursor(QTextCursor::Start);
}

}  // namespace

// m_sText becomes the runs' concatenated text so GetText matches when no widget exists; the text
// limit is not applied to runs.
void CRichEditUI::SetTextRuns(const std::vector<TextRun>& runs) {
    std::wstring plain;
    for (const TextRun& run : runs) plain += run.text;
    m_sText = plain;
    m_runs = runs;
    if (m_native->edit) {
        m_native->settingText = true;
        InsertRuns(m_native->edit.get(), m_runs);
        m_native->settingText = false;
    }
    Invalidate();
}

void CRichEditUI::SetEnabled(bool bEnable) {
    CContainerUI::SetEnabled(bEnable);
    if (m_native->edit) m_native->edit->setEnabled(bEnable);
}

void CRichEditUI::SetVisible(bool bVisible) {
    CContainerUI::SetVisible(bVisible);
    // Re-running the native layout lets the native child be created or re-placed for the new
    // visibility.
    OnNativeLayout();
}

void CRichEditUI::SetInternVisible(bool bVisible) {
    CContainerUI::SetInternVisible(bVisible);
    OnNativeLayout();
}

bool CRichEditUI::IsReadOnly() const { return m_bReadOnly; }
void CRichEditUI::SetReadOnly(bool b) {
    m_bReadOnly = b;
    ApplyNativeStyle();
}
bool CRichEditUI::IsWordWrap() const { return m_bWordWrap; }
void CRichEditUI::SetWordWrap(bool b) {
    m_bWordWrap = b;
    ApplyNativeStyle();
}
int CRichEditUI::GetFont() const { return m_iFont; }
void CRichEditUI::SetFont(int index) {
    m_iFont = index;
    ApplyNativeStyle();
}
DWORD CRichEditUI::GetTextColor() const { return m_dwTextColor; }
void CRichEditUI::SetTextColor(DWORD c) {
    m_dwTextColor = c;
    ApplyNativeStyle();
}
RECT CRichEditUI::GetTextPadding() const { return m_rcTextPadding; }
void CRichEditUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    OnNativeLayout();
}
int CRichEditUI::GetLimitText() const { return m_iLimitText; }
// The new limit takes effect on the next SetText.
void CRichEditUI::SetLimitText(int n) { m_iLimitText = n; }

void CRichEditUI::HomeUp() {
    if (m_native->edit) m_native->edit->verticalScrollBar()->setValue(0);
}

void CRichEditUI::EndDown() {
    if (m_native->edit) m_native->edit->verticalScrollBar()->setValue(m_native->edit->verticalScrollBar()->maximum());
}

// Without a widget this does nothing; it also runs when a widget is created, so settings made
// earlier still reach it.
void CRichEditUI::ApplyNativeStyle() {
    QTextEdit* e = m_native->edit.get();
    if (!e) return;
    e->setFrameShape(QFrame::NoFrame);
    // Rich text is refused, so pasted content arrives as plain text.
    e->setAcceptRichText(false);
    e->setReadOnly(m_bReadOnly);
    e->setLineWrapMode(m_bWordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    e->setVerticalScrollBarPolicy(m_bVScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    QPalette pal = e->palette();
    // A zero background colour makes the base transparent and turns off viewport filling, so the
    // control's own painting shows through.
    pal.setColor(QPalette::Base, m_dwBackColor ? ToQColor(m_dwBackColor) : QColor(Qt::transparent));
    // The text colour falls back to the manager's default font colour, then to opaque black.
    const DWORD text = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
    pal.setColor(QPalette::Text, ToQColor(text));
    e->setPalette(pal);
    e->viewport()->setAutoFillBackground(m_dwBackColor != 0);
    e->setAutoFillBackground(false);
    if (m_pManager) {
        // A font index the manager does not know leaves the widget's font unchanged.
        if (const TFontInfo* f = m_pManager->GetFontInfo(m_iFont)) e->setFont(f->font);
    }
    e->setEnabled(IsEnabled());
}

void CRichEditUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    CContainerUI::SetManager(pManager, pParent, bInit);
    OnNativeLayout();
}

void CRichEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    OnNativeLayout();
}

void CRichEditUI::OnNativeLayout() {
    // Ensure gets a callback that saves text from a widget being replaced and a setup callback for
    // a new one; it reports whether a widget is there to place.
    const bool placed = m_native->edit.Ensure(
        this, [this](QTextEdit* old) { m_sText = FromQString(old->toPlainText()); },
        [this](QTextEdit* e) {
            ApplyNativeStyle();
            m_native->settingText = true;
            // Stored runs are replayed with their formatting, otherwise the plain text is set.
            if (m_runs.empty())
                e->setPlainText(ToQString(m_sText));
            else
                InsertRuns(e, m_runs);
            m_native->settingText = false;
            QObject::connect(e, &QTextEdit::textChanged, e, [this] {
                // Changes made by this code, or made while detached from a manager, send no
                // notification.
                if (m_native->settingText || !m_pManager) return;
                m_sText = FromQString(m_native->edit->toPlainText());
                CPaintManagerUI* pm = m_pManager;
                // The manager pointer is captured by value for the notification.
                detail::RunGuarded(pm, [pm, this] { pm->SendNotify(this, L"textchanged"); });
            });
        });
    if (!placed) return;
    // The widget sits inside both the inset and the text padding; for example, an item 0..200 wide
    // with inset 2 and padding 4 on each side gives 6..194.
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left + m_rcTextPadding.left;
    rc.top += m_rcInset.top + m_rcTextPadding.top;
    rc.right -= m_rcInset.right + m_rcTextPadding.right;
    rc.bottom -= m_rcInset.bottom + m_rcTextPadding.bottom;
    detail::PlaceNativeChild(m_native->edit.get(), this, rc);
}

void CRichEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        // Focus events stop here rather than reaching the container, and the native widget follows
        // the focus only while enabled.
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        m_native->edit.FollowFocus(m_bFocused, IsEnabled());
        return;
    default:
        break;
    }
    CContainerUI::DoEvent(event);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    const CDuiString name(pstrName);
    if (name == L"readonly") SetReadOnly(ParseBool(pstrValue));
    else if (name == L"wordwrap") SetWordWrap(ParseBool(pstrValue));
    else if (name == L"font") SetFont(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"textcolor") SetTextColor(ParseColor(pstrValue));
    else if (name == L"textpadding") SetTextPadding(ParseRect(pstrValue));
    else if (name == L"maxchar" || name == L"limittext") SetLimitText(static_cast<int>(std::wcstol(pstrValue, nullptr, 10)));
    else if (name == L"vscrollbar") {
        // The text area scrolls itself.
        m_bVScroll = ParseBool(pstrValue);
        // This flag only sets the native scroll bar policy.
        ApplyNativeStyle();
    } else if (name == L"multiline" || name == L"rich" || name == L"want return" || name == L"wantreturn") {
        // Always multi-line plain text.
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
        // After the container stores a background colour or enabled state, the native palette and
        // enabled state are refreshed to match.
        if (name == L"bkcolor" || name == L"enabled") ApplyNativeStyle();
    }
}

}  // namespace DuiLib
