#pragma once
// CHotButton (layout tag "HotBtn"): a button that, while the mouse is over it,
// shows its hot image as the normal image of a companion control lying under
// it (the "bkclose" background of the close cross, for example), and clears it
// again when the mouse leaves. A disabled button changes nothing. The other
// deliverables know the same class under their own names (see the aliases).
#include "duilib/UIlib.h"

class CHotButton : public DuiLib::CButtonUI {
public:
    CHotButton();
    ~CHotButton() override;
    // "HotBtn" gives the hover button itself (GetClass stays "ButtonUI").
    DuiLib::LPVOID GetInterface(DuiLib::LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // The companion is not owned; null unbinds.
    void SetHotBackground(DuiLib::CButtonUI* pCompanion, DuiLib::LPCTSTR pstrHotImage);
    DuiLib::CButtonUI* GetCompanion() const { return m_pCompanion; }
    const DuiLib::CDuiString& GetHotBackgroundImage() const { return m_sHotImage; }

private:
    DuiLib::CButtonUI* m_pCompanion = nullptr;
    DuiLib::CDuiString m_sHotImage;
};

// Stores the companion and the hot image in the hover button (nothing is drawn
// until the mouse enters it). Skipped when the hover button is null; may be
// called again to replace both.
void BindHotBackground(DuiLib::CControlUI* pCompanion, DuiLib::CControlUI* pHotButton, DuiLib::LPCTSTR pstrHotImage);

// The close highlight behind every dialog's close cross, and the highlight of
// the main frame's title buttons.
inline constexpr const wchar_t* kHotImageClose = L"file='MainWnd\\bk_close.png'";
inline constexpr const wchar_t* kHotImageOption = L"file='MainWnd\\bk_opt.png'";

using CUpdateHotButton = CHotButton;
