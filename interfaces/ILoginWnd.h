#pragma once
// The login service, registered by the login plug-in as "call_tvrloginwnd".
// The main window asks it to show the login window when nobody is signed in
// and to close it when the client exits.
//
// Thread contract: every operation runs on the user-interface thread. The
// object is owned by the plug-in and valid until it unregisters.
#include "duilib/UIDefs.h"

class ILoginWnd {
public:
    // Shows the login window modally, owned by the parent (may be null); runs
    // the automatic login first when the saved settings ask for it.
    virtual bool ShowLogin(DuiLib::HWND parent) = 0;
    // Asks the network service to log the user out.
    virtual void Logout() = 0;
    // Closes the registration window and the login window that are open.
    virtual void CloseLogin() = 0;

protected:
    // Not deleted through the interface: the plug-in owns its service object.
    ~ILoginWnd() = default;
};

namespace TvrLoginWnd {
inline constexpr const wchar_t* kServiceName = L"call_tvrloginwnd";
}
