/*
 * A label whose text wraps at word breaks and which asks for cursor handling only while it is
 * enabled.
 */
#include "duilib/UIText.h"

namespace DuiLib {

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"Text") return this;
    return CLabelUI::GetInterface(pstrName);
}

UINT CTextUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }

}  // namespace DuiLib
