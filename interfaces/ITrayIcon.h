#pragma once
// The tray service, registered by the tray plug-in as "call_tvrTrayManager":
// the client's icon in the system tray, its online/offline state, and toast
// notices near the taskbar.
//
// Thread contract: every operation runs on the user-interface thread. The
// object is owned by the plug-in and valid until it unregisters.
#include <string>

class ITrayIcon {
public:
    // Nonzero when the icon was added; 0 when it failed or was already added.
    virtual int AddIcon() = 0;
    virtual void RemoveIcon() = 0;
    // 1 online, 2 offline, anything else a blank icon (state unchanged); 0 when
    // the icon is not added.
    virtual int SetIconState(int state) = 0;
    // 0 when the text is empty or the icon is not added.
    virtual int SetTip(const std::wstring& tip) = 0;
    // 0 when text or title is empty or the icon is not added.
    virtual int ShowBalloon(const std::wstring& text, int timeoutMs, const std::wstring& title,
                            int flags) = 0;
    // Opens a new toast window (icon kind 0 to 4), whether or not the icon is
    // added.
    virtual void ShowTipsWnd(int timeoutMs, int iconKind, const std::wstring& text,
                             const std::wstring& buttonText) = 0;
    // Starts (500 ms period) or stops flashing the icon.
    virtual void Flash(bool on) = 0;

protected:
    ~ITrayIcon() = default;
};

namespace TvrTrayIcon {
inline constexpr const wchar_t* kServiceName = L"call_tvrTrayManager";
}
