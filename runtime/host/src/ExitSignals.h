#pragma once
// SIGTERM, SIGINT and SIGHUP (a close request from the updater, the
// uninstaller, the session or a terminal, or the hang-up of the terminal the
// client was started from) become an orderly exit; a SIGHUP ignored when the
// client started (nohup) stays ignored: the signal handler only writes
// to a pipe; on the main thread the exit request becomes message 100, so every
// plug-in sees the same exit as after message 100, TvrMainCore ends the loop and
// the host shuts down in order.
//
// Thread contract: Install and Arm on the main thread; the handler runs on any
// thread and only writes one byte to each of two pipes. Install starts the hard
// stop's thread, which sleeps on the second pipe.
//
// With the network service loaded, the request goes through its Exit (logout,
// messages 103 and 100); when message 100 has not ended the loop a few seconds
// later, event 100 is sent directly. Armed before the main window is made, so
// that a request during a modal box there is served too. The hard stop does not
// need the event loop: when the process still runs 10 s after the first request
// (the user-interface thread is stuck, or the shut-down hangs), its own thread
// ends the process with 128 + the signal's number, never with 0. Once the
// program's end has begun (static destructors and exit handlers, where a
// sanitizer build checks for leaks), the end has a limit of its own instead:
// 60 s from its start (setting "ExitEndLimitMs").
#include "IAppCore.h"

#include <memory>

class QSocketNotifier;

class ExitSignals {
public:
    // Catches SIGTERM, SIGINT and (unless ignored) SIGHUP from now on; the
    // requests wait in the pipe until Arm. false when the pipe cannot be made (the signals keep their default).
    static bool Install();
    // Starts serving requests on the running Qt loop with this core.
    static void Arm(IAPP_interface::IAppCore* core);
    // Stops serving; later requests are swallowed, since the shut-down that
    // follows the loop is already the orderly exit.
    static void Disarm();

    // The program's end begins: main returns. (An exit called elsewhere marks it
    // too.) From here on the hard stop bounds the end by its own limit.
    static void EndBegins();

    // Before Arm: the pipe's read end, readable from the first request on (the
    // request stays in the pipe), for a blocking step to wait on beside its own
    // work; -1 before Install.
    static int RequestFd();
    // True when a request waits in the pipe.
    static bool Requested();
};
