#pragma once
// Drawing: colours, borders, text and image descriptions into a device context.
// A device context comes from a window's paint (the paint manager hands it to
// the controls) or from a CDibSection (an off-screen 32-bit picture, used by
// layered windows). User-interface thread only.
#include <memory>

#include "duilib/UIDefs.h"
#include "duilib/UIString.h"

namespace DuiLib {

class CPaintManagerUI;
struct TImageInfo;
class CControlUI;

// An off-screen ARGB picture of w × h pixels, all bytes 0 (transparent) at
// creation; GetDC paints into it.
class CDibSection {
public:
    CDibSection(int cx, int cy);
    ~CDibSection();
    CDibSection(const CDibSection&) = delete;
    CDibSection& operator=(const CDibSection&) = delete;

    HDC GetDC();
    // Ends painting (also done by the destructor and by UpdateLayeredWindow).
    void ReleaseDC();
    int GetWidth() const;
    int GetHeight() const;
    // ARGB of one pixel (0 outside), for tests.
    DWORD GetPixel(int x, int y);
    bool SaveToFile(LPCTSTR pStrPngFile);

    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// Replaces the content of a layered window (created with WS_EX_LAYERED) by the
// picture, and moves and sizes the window to ptDst/size when given. constant
// alpha scales the picture's own alpha.
bool UpdateLayeredWindow(HWND hWnd, const POINT* ptDst, const SIZE* size, CDibSection& bitmap, BYTE alpha = 255);

class CRenderEngine {
public:
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int nSteps);
    static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int nSize, int width, int height, DWORD dwPenColor);
    static void FillRoundRect(HDC hDC, const RECT& rc, int width, int height, DWORD dwColor);
    // Draws text in rc with DT_* flags; with DT_CALCRECT only measures and sets
    // rc's right and bottom.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                         int iFont, UINT uStyle);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle);
    // Draws the part rcBmpPart of the picture into rc, keeping the corners
    // (nine-grid) unstretched; only what lies in rcPaint is drawn.
    static void DrawImage(HDC hDC, const TImageInfo* pImage, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                          const RECT& rcCorners, BYTE uFade = 255, bool hole = false, bool xtiled = false,
                          bool ytiled = false);
    // Draws an image description (see CControlUI::SetBkImage) in rcItem; the
    // modifier's keys override the description's. False when the picture
    // cannot be loaded (nothing is drawn).
    // pUser: the control that draws it, which holds the decoded picture while
    // it is in the tree (CPaintManagerUI::GetImageEx); null for none.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr, const CControlUI* pUser = nullptr);
};

}  // namespace DuiLib
