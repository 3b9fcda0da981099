/*
 * Presents the option control's selection as a check state: SetCheck and GetCheck are Selected and
 * IsSelected under other names, and the control also answers to "CheckBox".
 */
#include "duilib/UICheckBox.h"

namespace DuiLib {

LPCTSTR CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
    if (CDuiString(pstrName) == L"CheckBox") return this;
    return COptionUI::GetInterface(pstrName);
}

void CCheckBoxUI::SetCheck(bool bCheck, bool bTriggerEvent) { Selected(bCheck, bTriggerEvent); }

bool CCheckBoxUI::GetCheck() const { return IsSelected(); }

}  // namespace DuiLib
