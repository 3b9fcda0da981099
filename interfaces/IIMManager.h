#pragma once
// The chat service "IMManager": one XMPP session for the logged-in user, run on a
// thread of its own. Everything the session reports arrives as queue message
// E_EVENT_HCODE_IM (EventIds.h) on the user-interface thread.

class IIMManager {
public:
    // Starts a session for user@server (server may carry ":port") with the
    // password; a running session is ended first, so one session runs at a time.
    // Returns false when no session could be started (missing user or server, or
    // the session thread could not start); the outcome of a started session comes
    // as message 126 with sub-code 212 (logged in) or 213 (failed or ended).
    // Called on the user-interface thread; reserved is not read.
    virtual bool IMSDK_Login(const wchar_t* user, const wchar_t* password, const wchar_t* server,
                             int reserved) = 0;
    // Ends the running session at the user's request (message 126 / 211) without
    // waiting for it; nothing happens without a session.
    virtual void IMSDK_Logout() = 0;

protected:
    ~IIMManager() = default;
};
