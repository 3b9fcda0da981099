#pragma once
// CGameLayout (layout tag "GameLayout"): the tile list of game tiles, 270 × 170
// per tile. Main window only.
#include "duilib/UIlib.h"

class CGameLayout : public DuiLib::CTileLayoutUI {
public:
    CGameLayout();
};
