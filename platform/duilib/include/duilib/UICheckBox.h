#pragma once
// CCheckBoxUI: an option without a group; each click toggles it.
#include "duilib/UIOption.h"

namespace DuiLib {

class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetCheck(bool bCheck, bool bTriggerEvent = true);
    bool GetCheck() const;
};

}  // namespace DuiLib
