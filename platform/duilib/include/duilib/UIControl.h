#pragma once
// CControlUI: the base of every control of a layout. A control is painted from
// its attributes (colours, border, background and foreground images, status
// images of derived controls) and receives events from its paint manager.
// Events a control does not handle bubble to its parent's DoEvent.
//
// Ownership: a container owns its children; the root is owned by the code that
// built it until AttachDialog, then by the paint manager.
#include "duilib/UIDefs.h"
#include "duilib/UIManager.h"
#include "duilib/UIString.h"

namespace DuiLib {

class CControlUI;
using FINDCONTROLPROC = CControlUI* (*)(CControlUI*, LPVOID);

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual CDuiString GetName() const;
    virtual void SetName(LPCTSTR pstrName);
    virtual LPCTSTR GetClass() const;
    virtual LPVOID GetInterface(LPCTSTR pstrName);
    virtual UINT GetControlFlags() const;
    // Acts as if the user chose the control; false when it is hidden or disabled.
    virtual bool Activate();
    virtual CControlUI* GetParent() const;
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);

    // Text
    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR pstrText);

    // Colours are ARGB (0xAARRGGBB); 0 means none.
    DWORD GetBkColor() const;
    void SetBkColor(DWORD dwBackColor);
    DWORD GetBkColor2() const;
    void SetBkColor2(DWORD dwBackColor);
    DWORD GetBorderColor() const;
    void SetBorderColor(DWORD dwBorderColor);
    DWORD GetFocusBorderColor() const;
    void SetFocusBorderColor(DWORD dwBorderColor);
    int GetBorderSize() const;
    void SetBorderSize(int nSize);
    SIZE GetBorderRound() const;
    void SetBorderRound(SIZE cxyRound);
    // Image descriptions: "file='MainWnd\x.png' source='l,t,r,b' dest='l,t,r,b'
    // corner='l,t,r,b' fade='255' hole='false' xtiled='false' ytiled='false'", or
    // a bare file name.
    LPCTSTR GetBkImage() const;
    void SetBkImage(LPCTSTR pStrImage);
    LPCTSTR GetForeImage() const;
    void SetForeImage(LPCTSTR pStrImage);
    bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);

    // Position
    virtual const RECT& GetPos() const;
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT rcPadding);
    // Floating controls: offset of the top-left corner inside the parent.
    virtual SIZE GetFixedXY() const;
    virtual void SetFixedXY(SIZE szXY);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const;
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const;
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const;
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const;
    virtual void SetMaxHeight(int cy);
    // The size a layout should give the control; 0 in a dimension means "take
    // what is there".
    virtual SIZE EstimateSize(SIZE szAvailable);

    // Tool tip, user data, tag
    virtual CDuiString GetToolTip() const;
    virtual void SetToolTip(LPCTSTR pstrText);
    virtual const CDuiString& GetUserData();
    virtual void SetUserData(LPCTSTR pstrText);
    virtual UINT_PTR GetTag() const;
    virtual void SetTag(UINT_PTR pTag);

    // State
    virtual bool IsVisible() const;
    virtual void SetVisible(bool bVisible = true);
    // Visibility imposed by the ancestors (a hidden parent hides its children).
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const;
    virtual void SetMouseEnabled(bool bEnable = true);
    virtual bool IsKeyboardEnabled() const;
    virtual void SetKeyboardEnabled(bool bEnable = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();
    virtual bool IsFloat() const;
    virtual void SetFloat(bool bFloat = true);

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

    // Schedules a repaint of the control's rectangle (any thread).
    void Invalidate();
    bool IsUpdateNeeded() const;
    // The control's size or content changed: lay it (and its parent) out again.
    void NeedUpdate();
    void NeedParentUpdate();

    virtual void Init();
    virtual void DoInit();

    // Delivers an event to DoEvent.
    virtual void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);

    virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    // Applies a list of attributes: name="value" name2='value2' ...
    CControlUI* ApplyAttributeList(LPCTSTR pstrList);

    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);

    // Called by the paint manager when the control's window moves native child
    // widgets (text fields); the base does nothing.
    virtual void OnNativeLayout();

protected:
    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    CDuiString m_sName;
    bool m_bUpdateNeeded = true;
    bool m_bMenuUsed = false;
    RECT m_rcItem;
    RECT m_rcPadding;
    SIZE m_cXY;
    SIZE m_cxyFixed;
    SIZE m_cxyMin;
    SIZE m_cxyMax;
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bSetPos = false;  // guards against re-entrant SetPos

    CDuiString m_sText;
    CDuiString m_sToolTip;
    CDuiString m_sUserData;
    UINT_PTR m_pTag = 0;

    DWORD m_dwBackColor = 0;
    DWORD m_dwBackColor2 = 0;
    CDuiString m_sBkImage;
    CDuiString m_sForeImage;
    DWORD m_dwBorderColor = 0;
    DWORD m_dwFocusBorderColor = 0;
    int m_nBorderSize = 0;
    SIZE m_cxyBorderRound;
    RECT m_rcPaint;
};

// Parses "l,t,r,b" (missing numbers are 0); helpers shared by the controls.
RECT ParseRect(LPCTSTR pstrValue);
SIZE ParseSize(LPCTSTR pstrValue);
// "#AARRGGBB", "#RRGGBB", "0xAARRGGBB" or decimal.
DWORD ParseColor(LPCTSTR pstrValue);
bool ParseBool(LPCTSTR pstrValue);

// A text made safe to stand inside a quoted value of an attribute list or an
// image description (file='…', bkimage="…"): "&", "'" and '"' become "&amp;",
// "&apos;" and "&quot;", which the kit's attribute parser turns back. Every
// text from outside the skin (a path under a user's folder, a downloaded
// picture's file) goes through it before it is put between the quotes. An
// image description put inside an attribute list is escaped once more as a
// whole, since the list's value is decoded before the description is parsed.
CDuiString EscapeAttributeValue(LPCTSTR pstrValue);

}  // namespace DuiLib
