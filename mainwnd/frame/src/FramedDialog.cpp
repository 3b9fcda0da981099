/*
 * Holds the common frame of the dialogs. CreateWithShadow makes the shadow and then the window,
 * and WM_CREATE runs OnCreate, which builds the layout through the virtual hooks before
 * OnLayoutBuilt. HandleMessage sends each message first to HandleDialogMessage, then to the
 * frame's own cases, then to the paint manager and the default processing. The shadow link is
 * shared by every case that moves, sizes, closes or destroys the window.
 */
#include "frame/FramedDialog.h"

#include "frame/HotButton.h"
#include "frame/ShadowWnd.h"
#include "util/Log.h"

using namespace DuiLib;

namespace {

constexpr const char* kLog = "DuiFrame";

// Hands the builder's unknown tags to the dialog.
class DialogCallback : public IDialogBuilderCallback {
public:
    // The builder only sees this stack object during one build, and the dialog's virtual
    // CreateCustomControl decides each tag.
    explicit DialogCallback(std::function<CControlUI*(LPCTSTR)> create) : m_create(std::move(create)) {}
    CControlUI* CreateControl(LPCTSTR pstrClass) override { return m_create(pstrClass); }

private:
    std::function<CControlUI*(LPCTSTR)> m_create;
};

}  // namespace

CFramedDialog::CFramedDialog() = default;

CFramedDialog::~CFramedDialog() = default;

HWND CFramedDialog::CreateWithShadow(HWND hOwner, LPCTSTR pstrTitle, DWORD dwExStyle) {
    m_hOwner = hOwner;
    m_shadow.Make(hOwner, GetShadowImage());
    // Made after its shadow, the dialog lies above it.
    HWND hWnd = Create(hOwner, pstrTitle, kFramedDialogStyle, dwExStyle, 0, 0, 0, 0);
    // A window that failed to build would leave its shadow visible and ownerless on the screen, so
    // the shadow goes at once.
    if (!hWnd) m_shadow.Destroy();
    return hWnd;
}

void CFramedDialog::Notify(TNotifyUI&) {}

CControlUI* CFramedDialog::CreateCustomControl(LPCTSTR pstrClass) {
    if (pstrClass && std::wcscmp(pstrClass, L"HotBtn") == 0) return new CHotButton;
    return nullptr;
}

CDuiString CFramedDialog::GetShadowImage() const { return kShadowImageDialog; }

LRESULT CFramedDialog::HandleDialogMessage(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

// Every WM_KEYDOWN counts as taken, not only Escape, so no key reaches the layout.
bool CFramedDialog::TakeKeyDown(UINT uMsg, WPARAM wParam, UINT escapeResult) {
    if (uMsg != WM_KEYDOWN) return false;
    if (wParam == VK_ESCAPE) Close(escapeResult);
    return true;
}

CControlUI* CFramedDialog::BindClosePair(LPCTSTR pstrCloseName, LPCTSTR pstrBackgroundName, LPCTSTR pstrHotImage) {
    CControlUI* background = m_pm.FindControl(pstrBackgroundName);
    CControlUI* close = m_pm.FindControl(pstrCloseName);
    // A missing background binds the close button to no companion, and its hover then changes
    // nothing.
    if (close) BindHotBackground(background, close, pstrHotImage ? pstrHotImage : kHotImageClose);
    return close;
}

LRESULT CFramedDialog::OnCreate() {
    // The caption style is removed so that Windows draws no title bar: the kit paints the caption,
    // and WM_NCHITTEST reports its strip as HTCAPTION.
    LONG style = GetWindowLong(m_hWnd, GWL_STYLE);
    style &= ~static_cast<LONG>(WS_CAPTION);
    SetWindowLong(m_hWnd, GWL_STYLE, style | static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    m_pm.Init(m_hWnd);
    // The filter is added before the build and removed in OnFinalMessage.
    if (IMessageFilterUI* filter = GetPreMessageFilter()) m_pm.AddPreMessageFilter(filter);
    // OnCreate runs from WM_CREATE, after the derived object has been constructed, so the derived
    // override of CreateCustomControl is the one called.
    DialogCallback callback([this](LPCTSTR cls) { return CreateCustomControl(cls); });
    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetLayoutFile(), nullptr, &callback, &m_pm);
    if (!root) {
        TVR_LOG_ERR(kLog) << "CFramedDialog::OnCreate | cannot build " << GetLayoutFile().str() << ": "
                          << builder.GetLastErrorMessage().str();
        // Returning -1 from WM_CREATE makes the window creation fail, so CreateWithShadow returns
        // null and removes the shadow.
        return -1;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    // The layout sized the window before its own round corner was read (the
    // window's attributes come in the layout's order): the region made then
    // has the corner that was set before; cut it again with the layout's.
    SetFrameRegion(m_hWnd, m_pm, GetRegionInset());
    // The derived class fills its controls only after the root is attached and the notifier is
    // added, so FindControl works there.
    OnLayoutBuilt();
    return 0;
}

LRESULT CFramedDialog::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    bool bHandled = false;
    const LRESULT own = HandleDialogMessage(uMsg, wParam, lParam, bHandled);
    // This also covers WM_CREATE: a derived class that claims it there skips the whole layout
    // build.
    if (bHandled) return own;
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_CLOSE:
        // The break passes WM_CLOSE on to the default processing, which destroys the window after
        // the shadow has been told to close.
        m_shadow.CloseWithOwner(HideShadowOnClose());
        break;
    case WM_DESTROY:
        // A dialog destroyed without WM_CLOSE (by its owner, or directly) takes
        // its shadow along rather than leaving it on the screen.
        m_shadow.Destroy();
        break;
    case WM_SIZE:
        // A minimised window keeps its last region, and the shadow still follows the size.
        if (wParam != SIZE_MINIMIZED) SetFrameRegion(m_hWnd, m_pm, GetRegionInset());
        m_shadow.FollowSize(m_hWnd);
        break;
    case WM_MOVE:
        InvalidateRect(m_hWnd, nullptr, false);
        m_shadow.FollowMove(m_hWnd);
        break;
    case WM_KILLFOCUS: {
        LRESULT kept = 0;
        if (m_shadow.KeepsFocus(m_hWnd, uMsg, wParam, lParam, kept)) return kept;
        break;
    }
    case WM_NCACTIVATE:
    case WM_NCCALCSIZE:
    case WM_NCPAINT: {
        LRESULT answer = 0;
        if (AnswerNonClient(m_hWnd, uMsg, wParam, answer)) return answer;
        break;
    }
    case WM_NCHITTEST:
        // The hit test answers directly, so the paint manager never sees WM_NCHITTEST.
        return CaptionHitTest(m_hWnd, m_pm, lParam, GetCaptionTest());
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Nothing is deleted here. The object's lifetime stays with the derived class, which may override
// this and delete itself.
void CFramedDialog::OnFinalMessage(HWND) {
    if (IMessageFilterUI* filter = GetPreMessageFilter()) m_pm.RemovePreMessageFilter(filter);
    m_pm.RemoveNotifier(this);
}
