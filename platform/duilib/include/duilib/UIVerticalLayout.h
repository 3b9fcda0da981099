#pragma once
// CVerticalLayoutUI: stacks its children from top to bottom. Children with a
// fixed height keep it; the others share what is left. A child without a fixed
// width takes the full width.
#include "duilib/UIContainer.h"

namespace DuiLib {

class CVerticalLayoutUI : public CContainerUI {
public:
    CVerticalLayoutUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

}  // namespace DuiLib
