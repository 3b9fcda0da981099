// Whether the screen composes translucent windows.
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <string>
#include <xcb/xcb.h>

#include "duilib/UIBase.h"

namespace DuiLib {
namespace {

std::atomic<int> g_override{-1};

// On X11 a compositing manager announces itself by owning _NET_WM_CM_S<n>.
bool X11CompositorRuns() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // Qt opens one X screen per display; its number is in the display name (":0.1").
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    if (dot > display.lastIndexOf(':'))
        screen = display.mid(dot + 1).toInt();
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;  // never interned: nobody ever owned it
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

}  // namespace

bool CanShowTranslucency() {
    const int fixed = g_override.load();
    if (fixed >= 0)
        return fixed != 0;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return X11CompositorRuns();
    return false;
}

void OverrideTranslucency(int canShow) { g_override.store(canShow < 0 ? -1 : (canShow ? 1 : 0)); }

}  // namespace DuiLib
