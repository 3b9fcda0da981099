#pragma once
// CTileLayoutUI: places its children in rows of equal cells of the item size
// ("itemsize"); the number of columns is "columns" when set, otherwise as many
// as fit the width.
#include "duilib/UIContainer.h"

namespace DuiLib {

class CTileLayoutUI : public CContainerUI {
public:
    CTileLayoutUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    SIZE GetItemSize() const;
    void SetItemSize(SIZE szItem);
    int GetColumns() const;
    void SetColumns(int nCols);

protected:
    SIZE m_szItem;
    int m_nColumns = 0;  // 0: as many as fit
};

}  // namespace DuiLib
