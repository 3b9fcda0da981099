/*
 * Registers a container under the "VerticalLayout" interface name whose positioning is done
 * entirely by SetLinePos, with the last argument true.
 */
#include "duilib/UIVerticalLayout.h"

namespace DuiLib {

CVerticalLayoutUI::CVerticalLayoutUI() = default;

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"VerticalLayout") return this;
    return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) { SetLinePos(rc, bNeedInvalidate, true); }

}  // namespace DuiLib
