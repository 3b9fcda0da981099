#pragma once
// The main-window service, registered by the main-window plug-in as
// "core_TvrMainWnd": the host hands it its command line at start-up; the tray
// shows and steers the window through it.
//
// Thread contract: every operation runs on the caller's thread, which is the
// user-interface thread for all callers. The object is owned by the plug-in and
// valid until it unregisters.
#include <string>

class ITvrMainWnd {
public:
    // Creates and shows the main frame (kept hidden when the command line holds
    // "-autorun"), or shows it again; keeps the command line for its game
    // switches. false only when the frame could not be made. The host calls it
    // once, after every plug-in is loaded, and ignores the result.
    virtual bool CreateMainWnd(const std::wstring& commandLine) = 0;
    // Hides the frame window (when it exists).
    virtual void HideMainWnd() = 0;
    // Hides the frame, closes the login window and asks the network service to
    // exit; the exit then comes back as messages 103 and 100.
    virtual void ExitApp() = 0;
    // Copies the signed-in user's id / name; leaves the string untouched when
    // nobody is signed in.
    virtual void GetUserId(std::wstring* userId) = 0;
    virtual void GetUserName(std::wstring* userName) = 0;
    // Tab selection and restore from the tray ("shop", "mygame", ...,
    // "LButtondBLClk").
    virtual void OnTrayCommand(const std::wstring& command) = 0;
    // Opens the address in the store browser of the frame (when it exists).
    virtual void OnRedirect(const std::wstring& url) = 0;
    // Shows a short tip window with the text.
    virtual void ShowTusiTip(const std::wstring& text) = 0;

protected:
    // Not deleted through the interface: the plug-in owns its service object.
    ~ITvrMainWnd() = default;
};
