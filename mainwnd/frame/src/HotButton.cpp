/*
 * Gives a button a hover highlight drawn on a companion control: BindHotBackground stores the
 * companion and image, and DoEvent sets or clears the companion's normal image on mouse enter and
 * leave before normal button handling.
 */
#include "frame/HotButton.h"

using namespace DuiLib;

CHotButton::CHotButton() = default;

// The companion belongs to the layout; a hover binding ends with the button.
CHotButton::~CHotButton() { m_pCompanion = nullptr; }

LPVOID CHotButton::GetInterface(LPCTSTR pstrName) {
    // Answering "HotBtn" lets BindHotBackground recognise the class through any control pointer.
    if (CDuiString(pstrName) == L"HotBtn") return this;
    return CButtonUI::GetInterface(pstrName);
}

void CHotButton::SetHotBackground(CButtonUI* pCompanion, LPCTSTR pstrHotImage) {
    m_pCompanion = pCompanion;
    m_sHotImage = pstrHotImage;
}

void CHotButton::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_MOUSEENTER && IsEnabled() && m_pCompanion) {
        m_pCompanion->SetNormalImage(m_sHotImage);
    } else if (event.Type == UIEVENT_MOUSELEAVE && IsEnabled() && m_pCompanion) {
        // Leaving sets an empty normal image, so the companion shows nothing rather than an
        // earlier image.
        m_pCompanion->SetNormalImage(L"");
    }
    CButtonUI::DoEvent(event);
}

void BindHotBackground(CControlUI* pCompanion, CControlUI* pHotButton, LPCTSTR pstrHotImage) {
    if (!pHotButton) return;
    auto* hot = static_cast<CHotButton*>(pHotButton->GetInterface(L"HotBtn"));
    if (!hot) return;
    // A companion that does not answer to "Button" is stored as null, which leaves the hover
    // button unbound.
    auto* companion = pCompanion ? static_cast<CButtonUI*>(pCompanion->GetInterface(L"Button")) : nullptr;
    hot->SetHotBackground(companion, pstrHotImage);
}
