/*
 * Places the tray's notice windows so they do not overlap. A list holds every notice handle in the
 * order it was first placed. PlaceNotice first drops handles whose windows are gone and adds hWnd
 * if it is new. It then takes the rectangles of the other visible notices and searches columns
 * from the work area's right edge leftward. In each column it walks up from the bottom until a
 * window-sized spot is free. ForgetNotice removes a handle from the list.
 */
#include "NoticePlacement.h"

#include <algorithm>
#include <vector>

using namespace DuiLib;

namespace TvrTray {

namespace {

// The notices in the order they were first placed; user-interface thread only.
std::vector<HWND>& Notices() {
    static std::vector<HWND> notices;
    return notices;
}

// The comparisons are strict, so two rectangles that only share an edge do not intersect; this is
// what lets notices stack edge to edge.
bool Intersect(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void PlaceNotice(HWND hWnd) {
    std::vector<HWND>& notices = Notices();
    // Drops the handles of destroyed windows so that they hold no place.
    notices.erase(std::remove_if(notices.begin(), notices.end(), [](HWND h) { return !IsWindow(h); }),
                  notices.end());
    // A handle is added only once, so placing the same window again keeps its first position in
    // the list.
    if (std::find(notices.begin(), notices.end(), hWnd) == notices.end()) notices.push_back(hWnd);

    std::vector<RECT> taken;
    for (HWND other : notices) {
        RECT rc{};
        if (other != hWnd && IsWindowVisible(other) && GetWindowRect(other, &rc)) taken.push_back(rc);
    }
    RECT own{};
    GetWindowRect(hWnd, &own);
    const int w = own.right - own.left;
    const int h = own.bottom - own.top;
    MONITORINFO mi{};
    GetMonitorInfo(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& work = mi.rcWork;

    int right = work.right;
    // A column is tried only if the window fits between it and the left edge, and only if the
    // window is no taller than the work area.
    while (right - w >= work.left && h <= work.bottom - work.top) {
        int bottom = work.bottom;
        int nextRight = right;  // the next column ends where this one's notices begin
        // Each step moves above a notice in the way, so the walk ends.
        while (bottom - h >= work.top) {
            const RECT candidate{right - w, bottom - h, right, bottom};
            // Worked example: a work area ending at right 1920 and bottom 1040, a 300×100 window,
            // and one notice at {1620,940,1920,1040}. The first candidate hits that notice, so
            // blockedAt becomes 940 and nextRight becomes 1620. The next candidate
            // {1620,840,1920,940} is free, and the window goes there.
            int blockedAt = bottom;
            for (const RECT& rc : taken) {
                if (!Intersect(candidate, rc)) continue;
                blockedAt = std::min<int>(blockedAt, rc.top);
                nextRight = std::min<int>(nextRight, rc.left);
            }
            if (blockedAt == bottom) {
                SetWindowPos(hWnd, nullptr, right - w, bottom - h, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
                return;
            }
            bottom = blockedAt;
        }
        // Stops when no notice in this column reached further left, because the next column would
        // be the same one.
        if (nextRight >= right) break;
        right = nextRight;
    }
    // No free place: the corner.
    SetWindowPos(hWnd, nullptr, work.right - w, work.bottom - h, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void ForgetNotice(HWND hWnd) {
    std::vector<HWND>& notices = Notices();
    notices.erase(std::remove(notices.begin(), notices.end(), hWnd), notices.end());
}

}  // namespace TvrTray
