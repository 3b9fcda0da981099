#include "NoticePlacement.h"

using namespace DuiLib;

namespace TvrTray {

void PlaceAtWorkAreaCorner(HWND hWnd) {
    RECT rc{};
    GetWindowRect(hWnd, &rc);
    MONITORINFO mi{};
    GetMonitorInfo(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &mi);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    SetWindowPos(hWnd, nullptr, mi.rcWork.right - w, mi.rcWork.bottom - h, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace TvrTray
