#include "frame/GameLayout.h"

CGameLayout::CGameLayout() { SetItemSize(DuiLib::SIZE{270, 170}); }
