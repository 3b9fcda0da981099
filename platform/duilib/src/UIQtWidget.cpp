#include "duilib/UIQtWidget.h"

#include "NativeWindow.h"

namespace DuiLib {

QWidget* WidgetFromWindow(HWND hWnd) { return detail::NativeWindow::From(hWnd); }

}  // namespace DuiLib
