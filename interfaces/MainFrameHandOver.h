#pragma once
// How a second instance's command line reaches the running client's main frame
// window, in place of FindWindowW + WM_COPYDATA across processes.
//
// The host receives the command line on its per-user single-instance socket
// and, on the user-interface thread, finds the window kit's window of class
// kMainFrameClass (DuiLib::FindWindow; the kit is one shared library, so the
// frame of the main-window plug-in is found), restores it (SW_RESTORE) and
// brings it to the front, and, when the command line is not empty, sends it
// WM_COPYDATA with wParam 0 and lParam pointing at a COPYDATASTRUCT: dwData 0,
// cbData = (characters + 1) * sizeof(wchar_t), lpData the zero-terminated wide
// command line. The record and the text live for the duration of the
// SendMessage only; the result is not used.
//
// Thread contract: user-interface thread only.
#include "duilib/UIDefs.h"

#include <cstdint>

namespace TvrHandOver {
// The main frame's window class (its GetWindowClassName).
inline constexpr const wchar_t* kMainFrameClass = L"TvrMainFrame";
}  // namespace TvrHandOver

namespace DuiLib {
// The data record of WM_COPYDATA.
struct COPYDATASTRUCT {
    std::uintptr_t dwData;  // 0 for the command line hand-over
    DWORD cbData;           // bytes at lpData, the terminator included
    void* lpData;
};
}  // namespace DuiLib
