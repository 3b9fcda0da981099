#pragma once
// The paint manager: one per window that shows a control tree. It lays out and
// paints the tree, finds controls by name or point, tracks hover, capture and
// focus, turns window messages into control events, sends notifications to its
// notifiers and offers input messages to its pre-message filters first. It also
// holds the window's fonts, default attributes, option groups, image cache and
// control timers.
//
// Threads: everything here runs on the user-interface thread, except
// CControlUI::Invalidate, which may be called from any thread (the repaint is
// queued to the user-interface thread).
#include <memory>
#include <vector>

#include "duilib/UIDefs.h"
#include "duilib/UIString.h"

namespace DuiLib {

class CControlUI;
class COptionUI;

// Control events (TEventUI::Type). Mouse leave is 10, mouse enter 11, kill-focus
// 20 and set-focus 21, as the system's windows expect.
enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN = 2,
    UIEVENT_KEYDOWN = 3,
    UIEVENT_KEYUP = 4,
    UIEVENT_CHAR = 5,
    UIEVENT_SYSKEY = 6,
    UIEVENT__KEYEND = 7,
    UIEVENT__MOUSEBEGIN = 8,
    UIEVENT_MOUSEMOVE = 9,
    UIEVENT_MOUSELEAVE = 10,
    UIEVENT_MOUSEENTER = 11,
    UIEVENT_MOUSEHOVER = 12,
    UIEVENT_BUTTONDOWN = 13,
    UIEVENT_BUTTONUP = 14,
    UIEVENT_RBUTTONDOWN = 15,
    UIEVENT_DBLCLICK = 16,
    UIEVENT_CONTEXTMENU = 17,
    UIEVENT_SCROLLWHEEL = 18,
    UIEVENT__MOUSEEND = 19,
    UIEVENT_KILLFOCUS = 20,
    UIEVENT_SETFOCUS = 21,
    UIEVENT_WINDOWSIZE = 22,
    UIEVENT_SETCURSOR = 23,
    UIEVENT_TIMER = 24,
    UIEVENT_NOTIFY = 25,
    UIEVENT_COMMAND = 26,
    UIEVENT__LAST = 27,
};

// Flags of CControlUI::FindControl.
inline constexpr UINT UIFIND_ALL = 0x00000000;
inline constexpr UINT UIFIND_VISIBLE = 0x00000001;
inline constexpr UINT UIFIND_ENABLED = 0x00000002;
inline constexpr UINT UIFIND_HITTEST = 0x00000004;
inline constexpr UINT UIFIND_TOP_FIRST = 0x00000008;
inline constexpr UINT UIFIND_ME_FIRST = 0x80000000;

// Control flags (CControlUI::GetControlFlags).
inline constexpr UINT UIFLAG_TABSTOP = 0x01;
inline constexpr UINT UIFLAG_SETCURSOR = 0x02;
inline constexpr UINT UIFLAG_WANTRETURN = 0x04;

// Control states (buttons, options, edits).
inline constexpr UINT UISTATE_FOCUSED = 0x01;
inline constexpr UINT UISTATE_SELECTED = 0x02;
inline constexpr UINT UISTATE_DISABLED = 0x04;
inline constexpr UINT UISTATE_HOT = 0x08;
inline constexpr UINT UISTATE_PUSHED = 0x10;
inline constexpr UINT UISTATE_READONLY = 0x20;
inline constexpr UINT UISTATE_CAPTURED = 0x40;

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Notification names the kit sends: "click", "selectchanged", "itemclick",
// "itemselect", "setfocus", "killfocus", "textchanged", "return", "scroll",
// "windowinit" (once, after the tree is attached and before the first paint)
// and "winexit" (when the window is being destroyed).
struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual void Notify(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

// A filter sees a message before the window does. Pre-message filters see the
// window's input (keys, mouse, also while a text field has the keyboard);
// setting bHandled consumes the message.
class IMessageFilterUI {
public:
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

// A picture of the image cache; opaque outside the kit.
struct TImageInfo;
// A font of the window; opaque outside the kit.
struct TFontInfo;

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Binds the manager to its window (call from WM_CREATE).
    void Init(HWND hWnd);
    HWND GetPaintWindow() const;

    // --- resources, process-wide (user-interface thread) -----------------------
    // The host sets these once at start-up: the skin folder and the name of the
    // zip archive in it. Layouts and images are then read from the archive; a
    // path that names an existing file on disk (absolute) is read from disk.
    static void SetInstance(HINSTANCE hInst);
    static HINSTANCE GetInstance();
    static CDuiString GetInstancePath();  // the program folder, with a trailing '/'
    static void SetResourcePath(LPCTSTR pStrPath);
    static const CDuiString& GetResourcePath();
    // Opens the archive (resource path + name). false when it cannot be opened;
    // resources then come from the resource folder itself.
    static bool SetResourceZip(LPCTSTR pStrZip, bool bCachedResourceZip = false);
    static const CDuiString& GetResourceZip();
    static bool IsCachedResourceZip();
    // Reads one resource file (layout or image) as the kit resolves it.
    static bool ReadResourceFile(LPCTSTR pStrPath, std::vector<unsigned char>& data);

    // --- the control tree ------------------------------------------------------
    bool AttachDialog(CControlUI* pControl);
    // Makes the tree pieces below pControl known to this manager (used when
    // controls are added after the tree is attached).
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    CControlUI* GetRoot() const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);
    // Forgets every pointer the manager holds to the control (hover, focus,
    // capture, timers, option group); called by controls as they go.
    void ReapObjects(CControlUI* pControl);
    // Deletes the control after the current message has been handled.
    void AddDelayedCleanup(CControlUI* pControl);

    // --- window properties from the layout ----------------------------------------
    SIZE GetClientSize() const;
    SIZE GetInitSize() const;
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox();
    void SetSizeBox(const RECT& rcSizeBox);
    RECT& GetCaptionRect();
    void SetCaptionRect(const RECT& rcCaption);
    SIZE GetRoundCorner() const;
    void SetRoundCorner(int cx, int cy);
    SIZE GetMinInfo() const;
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const;
    void SetMaxInfo(int cx, int cy);
    POINT GetMousePos() const;
    // Applies one attribute of the layout's Window element.
    void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);

    // --- fonts (by index; -1 is the default font) ------------------------------------
    int AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    int GetFontCount() const;
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    const TFontInfo* GetFontInfo(int index) const;
    DWORD GetDefaultDisabledColor() const;
    DWORD GetDefaultFontColor() const;

    // --- default attribute lists by control tag ------------------------------------------
    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;

    // --- images ------------------------------------------------------------------
    // The picture named by bitmap (a resource path or an absolute file), decoded
    // at its first use; null when it cannot be read or is larger than a picture
    // may be (util/PictureLimits.h: file size, then declared dimensions, both
    // before decoding). A picture pUser draws is kept while that control is in
    // the tree (ReapObjects lets it go); pictures no control holds stay in a
    // few megabytes of recent ones and are decoded again after that. The result
    // is for drawing at once: it may go at the next call.
    const TImageInfo* GetImage(LPCTSTR bitmap);
    const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0,
                                 const CControlUI* pUser = nullptr);
    // Drops a picture so that the next use reads the file again.
    bool RemoveImage(LPCTSTR bitmap);
    void RemoveAllImages();
    static SIZE GetImageSize(const TImageInfo* pImage);

    // --- layout and painting ------------------------------------------------------
    void NeedUpdate();
    void Invalidate();
    void Invalidate(const RECT& rcItem);
    bool IsUpdateNeeded() const;
    // Lays the tree out now if anything asked for it (otherwise before the next paint).
    void UpdateLayout();

    // --- focus, capture, hover -------------------------------------------------------
    CControlUI* GetFocus() const;
    void SetFocus(CControlUI* pControl);
    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const;
    CControlUI* GetHover() const;

    // --- control timers (UIEVENT_TIMER with wParam = id) --------------------------------
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    // --- option groups -------------------------------------------------------------------
    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    std::vector<CControlUI*> GetOptionGroup(LPCTSTR pStrGroupName) const;
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    // --- notifications and filters ---------------------------------------------------------
    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // Synchronous unless bAsync; an asynchronous notification is delivered from
    // the window's message loop and dropped when its sender is removed first.
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    // Offers a message to the pre-message filters; true when one consumed it.
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // The window's messages for the control tree; true when handled (lRes is
    // then the result).
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // The kit dispatches messages itself; kept for the host's loop, which has
    // nothing to translate. Always false.
    static bool TranslateMessage(const void* pMsg);

    // The manager of a window, or null.
    static CPaintManagerUI* FromWindow(HWND hWnd);

    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace DuiLib
