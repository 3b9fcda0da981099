#pragma once
// The browser engine's own messages, kept off the terminal: Qt WebEngine's
// start-up report (category "qt.webenginecontext": GL type, its start-up
// parameters; and its "Sandboxing disabled by user.") goes to the client's
// log, and the engine's Chromium logging is kept to fatal messages (its
// per-page certificate lines for a CA the client trusts through CaFile say
// nothing the certificate check does not log).
//
// Call RouteEngineLog() on the user-interface thread before the engine starts
// (the first profile); later calls do nothing. Messages of other categories go
// to the message handler that was installed before, except while
// SetEngineStarting(true) holds: the engine writes its start-up complaints
// (no graphics backend on the offscreen platform...) without a category, and
// every message of that moment goes to the log.
namespace TvrChromeWnd {

void RouteEngineLog();
// Around the engine's start (its first profile), on the user-interface thread.
void SetEngineStarting(bool starting);

}  // namespace TvrChromeWnd
