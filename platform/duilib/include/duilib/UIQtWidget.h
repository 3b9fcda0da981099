#pragma once
// The Qt widget behind a kit window, for modules that put a Qt widget of their
// own (an embedded browser) inside a kit window as its child, and a hook on a
// window's first paint. User-interface thread only.
#include "duilib/UIDefs.h"

#include <functional>

class QWidget;

namespace DuiLib {

// The live window's widget, or null when hWnd names no live window. The widget
// belongs to the kit: children added to it are deleted with the window.
QWidget* WidgetFromWindow(HWND hWnd);

// Runs `then` once, from the event loop, after the window's first exposure has
// been painted and flushed; when the window is hidden (nothing to wait for) or
// already on the screen, at the loop's next turn. Never during this call.
// Dropped unrun when the window goes first. False (and nothing queued) when
// hWnd names no live window.
bool CallAfterFirstPaint(HWND hWnd, std::function<void()> then);

}  // namespace DuiLib
