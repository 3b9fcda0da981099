#pragma once
// A display of a test's own with a window manager: Xvfb on a free display
// number (it picks one itself, -displayfd) and openbox on it, each a child
// process stopped by its pid. Stacking, ownership (WM_TRANSIENT_FOR) and
// raising on a click are the window manager's: they are seen only there.
// The tools (xprop, xdotool) run as child processes against that display.
//
// Start it before the QApplication exists and export its name as DISPLAY.
// User-interface thread only.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kittest {

class WmDisplay {
public:
    WmDisplay() = default;
    ~WmDisplay();
    WmDisplay(const WmDisplay&) = delete;
    WmDisplay& operator=(const WmDisplay&) = delete;

    // Starts Xvfb (1600 × 1000) and openbox, and waits until openbox manages
    // the screen. false, with error() set, when a program is missing or does
    // not come up in time.
    bool Start();
    // Start, then points the application to come at the display (DISPLAY,
    // QT_QPA_PLATFORM=xcb); on failure says why on the standard error.
    bool StartForApplication();
    void Stop();
    const std::string& Name() const { return m_name; }  // ":N"
    const std::string& Error() const { return m_error; }

    // The managed windows bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<uint32_t> Stacking() const;
    // The window a window is transient for (WM_TRANSIENT_FOR), 0 when none.
    uint32_t TransientFor(uint32_t window) const;
    // The active window (_NET_ACTIVE_WINDOW), 0 when none.
    uint32_t Active() const;
    // A real click of the first button at a screen point (xdotool).
    bool Click(int x, int y) const;
    // Asks the window manager to activate (and raise) a window (xdotool).
    bool Activate(uint32_t window) const;

    // The output of a command run with DISPLAY set to this display.
    std::string Run(const std::string& command) const;

private:
    bool StartOnce();

    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    std::string m_name;
    std::string m_error;
};

// Where a window lies in a stacking list; -1 when it is not there.
int StackIndex(const std::vector<uint32_t>& stacking, uint32_t window);

}  // namespace kittest
