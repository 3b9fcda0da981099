#pragma once
// The Qt widget behind a kit window, for modules that put a Qt widget of their
// own (an embedded browser) inside a kit window as its child. User-interface
// thread only.
#include "duilib/UIDefs.h"

class QWidget;

namespace DuiLib {

// The live window's widget, or null when hWnd names no live window. The widget
// belongs to the kit: children added to it are deleted with the window.
QWidget* WidgetFromWindow(HWND hWnd);

}  // namespace DuiLib
