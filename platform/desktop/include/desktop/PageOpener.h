#pragma once
// Opening a web page in the user's browser and a folder in the file manager,
// both through "xdg-open" found on PATH and started with one argument
// (posix_spawn, never a shell). Only http and https addresses are opened as
// pages; only existing local folders, as a file:// address, as folders. What is
// refused is logged by its scheme only; an opened address is logged without its
// query, fragment or user part.
//
// The launcher is a seam: SetLauncher replaces how the one xdg-open argument is
// started (tests, or a plug-in with a browser of its own); the checks above
// still run first. Thread safety: any thread; the launcher is called on the
// caller's thread, and must not call SetLauncher.
//
// xdg-open starts in a session of its own, with every signal at its default;
// its output, and that of the browser or file manager it starts, goes to a
// file of the log folder, "<log file stem>(xdg-open).log". It is reaped when
// it exits, also while the program it started runs on. When it (or the
// launcher) cannot be started, or xdg-open ends with an error or by a signal
// (no browser, no file manager), the failure handler is told what could not
// be opened (a page or a folder), with the address as it may be logged: on
// the caller's thread when it could not start, else on the process's child
// reaper thread. An xdg-open whose end cannot be read (something else reaped
// it) is not a failure. The handler must hand over to its own thread and must
// not call SetFailureHandler, nor load or look up a library (a plug-in that
// unloads waits for a handler in progress). It is not told once the module
// that opened the page is unloaded.
#include <functional>
#include <string>

namespace Platform {

class PageOpener {
public:
    // Starts the opener with one argument; true when it was started.
    using Launcher = std::function<bool(const std::string& argument)>;
    enum class Target { Page, Folder };
    // Told that a page or a folder could not be opened.
    using FailureHandler = std::function<void(Target what, const std::string& loggableAddress)>;

    // Opens an http or https address; false when refused or not started.
    static bool OpenUrl(const std::wstring& url);
    // Opens an existing local folder (an absolute path); false otherwise.
    static bool OpenFolder(const std::wstring& folder);

    // True for "http://" or "https://" (any case) followed by a host, with no
    // blank or control character anywhere.
    static bool IsWebAddress(const std::wstring& url);
    // A link the main window opens when it is handed one (a pushed message's,
    // a page's): a web address, shown in the store browser, or
    // "client://open-browser/" followed by a web address, opened in the user's
    // browser. Windows that pass links on offer only these.
    static bool IsOpenableLink(const std::wstring& link);
    // The address as it may be logged: scheme, host and path only.
    static std::string LoggableAddress(const std::string& url);

    // Replaces the launcher; an empty one restores xdg-open. Returns the previous one.
    static Launcher SetLauncher(Launcher launcher);
    // Replaces the failure handler (empty: none). Returns the previous one.
    static FailureHandler SetFailureHandler(FailureHandler handler);
};

}  // namespace Platform
