/*
 * Lays out its children by passing false as the last argument to the container's SetLinePos; the
 * rest is class name and interface lookup.
 */
#include "duilib/UIHorizontalLayout.h"

namespace DuiLib {

CHorizontalLayoutUI::CHorizontalLayoutUI() = default;

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"HorizontalLayout") return this;
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) { SetLinePos(rc, bNeedInvalidate, false); }

}  // namespace DuiLib
