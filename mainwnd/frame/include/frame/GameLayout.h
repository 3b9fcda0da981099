#pragma once
// CGameLayout (layout tag "GameLayout"): the tile list of game tiles, 270 × 170
// per tile. Main window only; user-interface thread.
//
// A windowed list holds the tiles of some rows only (the rows in view and a
// row of margin each side); its owner keeps the rest of the games as records.
// The children are placed from their first row on, the rows above stay empty,
// and the owner gives the list the height of all its rows. Each placement
// works out the rows now in view; when they are not the rows of the window the
// owner asked for, the owner is told (during the placement, so it must only
// post: the layout must not change there).
#include "duilib/UIlib.h"

#include <functional>

class CGameLayout : public DuiLib::CTileLayoutUI {
public:
    CGameLayout();
    void SetPos(DuiLib::RECT rc, bool bNeedInvalidate = true) override;

    struct Rows {
        int first = 0, end = 0;  // [first, end); empty when out of view
        bool operator==(const Rows&) const = default;
    };
    // The window the owner built: rows [first, end); the children are its tiles.
    void SetWindow(Rows rows);
    Rows Window() const { return m_window; }
    // The rows in view at the last placement, with the margin; false before the
    // list was placed at all.
    bool RowsInView(Rows& rows) const;
    // Called when a placement finds other rows in view than the window's (an
    // empty function: a list that holds all its tiles).
    void SetViewChanged(std::function<void()> changed) { m_viewChanged = std::move(changed); }
    bool Windowed() const { return static_cast<bool>(m_viewChanged); }

private:
    Rows m_window;
    Rows m_inView;
    bool m_placed = false;
    std::function<void()> m_viewChanged;
};
