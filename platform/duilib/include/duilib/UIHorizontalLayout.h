#pragma once
// CHorizontalLayoutUI: lines its children up from left to right. Children with
// a fixed width keep it; the others share what is left. A child without a fixed
// height takes the full height.
#include "duilib/UIContainer.h"

namespace DuiLib {

class CHorizontalLayoutUI : public CContainerUI {
public:
    CHorizontalLayoutUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

}  // namespace DuiLib
