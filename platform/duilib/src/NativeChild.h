#pragma once
// Helpers for controls that put a real Qt widget (a text field) over their
// rectangle: where the widget lives, how it is clipped by the ancestors, and
// how its focus and keys reach the paint manager. Internal to the kit.
#include <QObject>

#include "duilib/UIControl.h"

class QWidget;

namespace DuiLib::detail {

// The window widget of the manager's paint window, or null.
QWidget* PaintWidget(CPaintManagerUI* pm);

// Puts child over rc (the control's text rectangle), clipped to what the
// control's ancestors show; hides it when the control is hidden or clipped away.
void PlaceNativeChild(QWidget* child, CControlUI* control, const RECT& rc);

// Runs fn with the window's end of life held back (see NativeWindow::RunGuarded).
void RunGuarded(CPaintManagerUI* pm, const std::function<void()>& fn);

class NativeChildFilter;

// Takes a control's native child and its filter down when the control goes
// away: signals cut, filter detached, widget hidden; both are deleted later,
// not now, as the child may be inside its own event handler. Either may be null.
void ReleaseNativeChild(QWidget* child, NativeChildFilter* filter);

// Watches a native child: a focus change made by the user (mouse, Tab) moves
// the manager's focus to the control; a key press is offered to the window's
// pre-message filters first (WM_KEYDOWN with the virtual key), and is consumed
// when a filter handles it.
class NativeChildFilter final : public QObject {
public:
    explicit NativeChildFilter(CControlUI* control) : m_control(control) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The control is going away; the widgets may still send events while they
    // are taken down, and they are let through untouched.
    void Detach() { m_control = nullptr; }

private:
    CControlUI* m_control;
};

}  // namespace DuiLib::detail
