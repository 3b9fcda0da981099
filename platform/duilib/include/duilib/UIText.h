#pragma once
// CTextUI: text that wraps onto several lines inside the control.
#include "duilib/UILabel.h"

namespace DuiLib {

class CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
};

}  // namespace DuiLib
