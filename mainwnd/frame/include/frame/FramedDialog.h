#pragma once
// CFramedDialog: the frame shared by the dialogs of the main window, the login,
// settings and tray plug-ins and the updater. It creates the dialog's shadow
// before the dialog, builds the dialog from its layout on WM_CREATE and answers
// the frame's messages:
//
//   WM_CLOSE        hide (unless the dialog says not to) and close the shadow
//   WM_SIZE         set the rounded region; the shadow takes the size
//   WM_MOVE         repaint; the shadow takes the position
//   WM_KILLFOCUS    focus going to the shadow comes back to the dialog
//   WM_NCACTIVATE   1 when deactivated, else 0 (default while minimised)
//   WM_NCCALCSIZE, WM_NCPAINT  0
//   WM_NCHITTEST    the caption hit test
//
// Everything else goes to HandleDialogMessage first, then to the paint manager,
// then to the default processing. Derived classes name their layout and fill
// their controls in OnLayoutBuilt; their own window messages and notifications
// are theirs. Ownership and lifetime are the derived class's (a local shown
// modally, an object its owner deletes, or one that deletes itself in
// OnFinalMessage).
#include "duilib/UIlib.h"
#include "frame/FrameRules.h"
#include "frame/ShadowLink.h"

// Styles of a framed dialog: WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS |
// WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU, and WS_EX_WINDOWEDGE.
inline constexpr DuiLib::DWORD kFramedDialogStyle = 0x96C80000;
inline constexpr DuiLib::DWORD kFramedDialogExStyle = 0x100;

class CFramedDialog : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    CFramedDialog();
    ~CFramedDialog() override;

    // Creates the shadow (once, with the owner) and then the dialog's window with
    // the same owner, position and size 0 (the layout sizes it). The caller then
    // centres and shows it. Null when the dialog's window could not be built.
    DuiLib::HWND CreateWithShadow(DuiLib::HWND hOwner, DuiLib::LPCTSTR pstrTitle, DuiLib::DWORD dwExStyle = kFramedDialogExStyle);
    CShadowWnd* GetShadow() const { return m_shadow.Get(); }
    DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
    DuiLib::HWND GetOwnerWindow() const { return m_hOwner; }

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    // The layout file in the skin archive ("MainWnd\\CommonMsgBox.xml").
    virtual DuiLib::CDuiString GetLayoutFile() const = 0;
    // Builds the deliverable's custom controls; the default makes "HotBtn".
    virtual DuiLib::CControlUI* CreateCustomControl(DuiLib::LPCTSTR pstrClass);
    virtual DuiLib::CDuiString GetShadowImage() const;
    virtual DuiLib::RECT GetRegionInset() const { return kDialogRegionInset; }
    virtual CaptionTest GetCaptionTest() const { return CaptionTest::ButtonsOnly; }
    // Whether WM_CLOSE hides the shadow before closing it (the about, tip and
    // update-check windows only close it).
    virtual bool HideShadowOnClose() const { return true; }
    // A dialog that is also a pre-message filter returns itself.
    virtual DuiLib::IMessageFilterUI* GetPreMessageFilter() { return nullptr; }
    // The layout is built and attached: find and fill the named controls.
    virtual void OnLayoutBuilt() {}
    // Called first for every message; set bHandled to stop it there.
    virtual DuiLib::LRESULT HandleDialogMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam,
                                                bool& bHandled);

    // For a dialog whose layout takes no keys: true for a key-down, which then
    // goes no further (the caller sets bHandled); Escape first closes the
    // dialog with escapeResult.
    bool TakeKeyDown(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::UINT escapeResult);

    // Finds the background and the hover button by name and binds them with the
    // close highlight; returns the hover button (null when missing).
    DuiLib::CControlUI* BindClosePair(DuiLib::LPCTSTR pstrCloseName, DuiLib::LPCTSTR pstrBackgroundName = L"bkclose",
                                      DuiLib::LPCTSTR pstrHotImage = nullptr);

    DuiLib::LRESULT HandleMessage(DuiLib::UINT uMsg, DuiLib::WPARAM wParam, DuiLib::LPARAM lParam) override;
    void OnFinalMessage(DuiLib::HWND hWnd) override;

    DuiLib::CPaintManagerUI m_pm;
    // The shadow may go first: its owner destroys the windows it owns, the
    // earlier-made shadow before the dialog.
    CShadowLink m_shadow;
    DuiLib::HWND m_hOwner = nullptr;

private:
    DuiLib::LRESULT OnCreate();
};
