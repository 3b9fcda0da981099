#pragma once
// CRichEditUI: a multi-line text area (a real text widget of the platform) with
// its own vertical scroll bar. Text is plain (never interpreted as markup).
// Notifications as CEditUI ("textchanged", "setfocus", "killfocus").
#include <memory>
#include <string>
#include <vector>

#include "duilib/UIContainer.h"

namespace DuiLib {

class CRichEditUI : public CContainerUI {
public:
    CRichEditUI();
    ~CRichEditUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    CDuiString GetText() const override;
    void SetText(LPCTSTR pstrText) override;
    // Formatted text: runs of text, each bold and/or italic ("\n" ends a
    // paragraph). Replaces the text; SetText makes it plain again.
    struct TextRun {
        std::wstring text;
        bool bold = false;
        bool italic = false;
    };
    void SetTextRuns(const std::vector<TextRun>& runs);
    void SetEnabled(bool bEnable = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    bool IsReadOnly() const;
    void SetReadOnly(bool bReadOnly = true);
    bool IsWordWrap() const;
    void SetWordWrap(bool bWordWrap = true);
    int GetFont() const;
    void SetFont(int index);
    DWORD GetTextColor() const;
    void SetTextColor(DWORD dwTextColor);
    RECT GetTextPadding() const;
    void SetTextPadding(RECT rc);
    int GetLimitText() const;
    void SetLimitText(int iChars);
    // Scrolls the text to its first line.
    void HomeUp() override;
    void EndDown() override;

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void OnNativeLayout() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    struct Native;

protected:
    void ApplyNativeStyle();

    std::unique_ptr<Native> m_native;
    std::vector<TextRun> m_runs;  // shown instead of m_sText when not empty
    bool m_bReadOnly = false;
    bool m_bWordWrap = true;
    bool m_bVScroll = true;
    int m_iFont = -1;
    int m_iLimitText = 0;
    DWORD m_dwTextColor = 0;
    RECT m_rcTextPadding;
};

}  // namespace DuiLib
