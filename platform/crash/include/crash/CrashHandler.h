#pragma once
// Crash reporting of the client's own: on a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP) a report is written into the crash
// folder, then the signal takes its default course (the process dies with it, so
// the exit status still tells what happened).
//
// The report is a text file "<application>-<date-time>-<pid>.crash" holding the
// application name and version, the report contact, the signal (number, name,
// code, fault address), the thread and a backtrace of the crashing thread.
//
// The handler runs on an alternate signal stack: the installing thread's own,
// and on every other thread the one Util::startThread / Util::ThreadIf give it
// (Util::SignalStack), so a stack overflow on any of them is reported too. It
// only calls async-signal-safe functions.
//
// Install and Uninstall are called on one thread (the host's main thread), once
// each; the handler itself may run on any thread.
#include <string>

namespace Platform {

struct CrashSettings {
    std::string applicationName;  // "Tolvaren"
    std::string version;          // the client's version
    std::string contact;          // where reports go (a deployment setting), may be empty
    std::string reportFolder;     // the crash folder (UTF-8), created when missing
};

class CrashHandler {
public:
    // Installs the handlers; false with errorText when reporting cannot work (no
    // folder, no alternate stack, a handler refused). Nothing is left installed
    // on failure.
    static bool Install(const CrashSettings& settings, std::string& errorText);
    // Restores the signal dispositions that were in place before Install.
    static void Uninstall();
    static bool IsInstalled();
};

}  // namespace Platform
