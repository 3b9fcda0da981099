#pragma once
// How a second instance's command line reaches the running client's main frame
// window (class "TvrMainFrame"), in place of FindWindowW + WM_COPYDATA.
//
// The host receives the command line on its single-instance socket and, on the
// user-interface thread, looks for the top-level QWidget whose dynamic property
// kWindowClassProperty holds kMainFrameClass (the window kit sets that property
// on every window to its GetWindowClassName). When found, the host restores it
// (shows it normal, raises and activates it) and, when the command line is not
// empty, sends it a CopyDataEvent with QCoreApplication::sendEvent: synchronous,
// as WM_COPYDATA is. The window turns the event into WM_COPYDATA for its
// HandleMessage: a COPYDATASTRUCT with dwData, cbData = (text.size() + 1) *
// sizeof(wchar_t) and lpData = text.c_str(); the event and its text live for the
// duration of the send only.
//
// Thread contract: user-interface thread only.
#include <QEvent>

#include <cstdint>
#include <string>

namespace TvrHandOver {

inline constexpr const char* kWindowClassProperty = "windowClassName";
inline constexpr const wchar_t* kMainFrameClass = L"TvrMainFrame";

class CopyDataEvent : public QEvent {
public:
    // WM_COPYDATA is 0x004A; the event type is fixed so that every module agrees.
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x004A);

    CopyDataEvent(std::uintptr_t data, std::wstring commandLine)
        : QEvent(kType), dwData(data), text(std::move(commandLine)) {}

    std::uintptr_t dwData;  // 0 for the command line hand-over
    std::wstring text;      // the second instance's whole command line
    std::intptr_t result = 0;  // the window's answer; the host does not use it
};

}  // namespace TvrHandOver
