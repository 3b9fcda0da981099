/*
 * Connects a Qt widget placed over a control with the control's paint manager. PaintWidget finds
 * the host window, and PlaceNativeChild sizes and clips the widget from the control and its
 * ancestors. NativeChildFilter turns user focus changes and key presses into manager calls, run
 * under the window's guard so the window cannot finish closing mid-call. ReleaseNativeChild
 * detaches the filter and defers deletion of the widget and filter.
 */
#include "NativeChild.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "NativeWindow.h"
#include "RenderContext.h"

namespace DuiLib::detail {

QWidget* PaintWidget(CPaintManagerUI* pm) {
    if (!pm) return nullptr;
    return NativeWindow::From(pm->GetPaintWindow());
}

void PlaceNativeChild(QWidget* child, CControlUI* control, const RECT& rc) {
    if (!child) return;
    // The widget shows only if the control, and every ancestor up the chain, is visible and the
    // clip stays non-empty; the loop stops at the first failure.
    bool visible = control->IsVisible() && !IsRectEmpty(&rc);
    RECT clip = rc;
    for (CControlUI* p = control->GetParent(); p && visible; p = p->GetParent()) {
        if (!p->IsVisible()) visible = false;
        const RECT& pos = p->GetPos();
        if (!IntersectRect(&clip, &clip, &pos)) visible = false;
    }
    if (!visible) {
        child->hide();
        return;
    }
    const QRect geometry = ToQRect(rc);
    // Geometry is set only when it changes, which avoids redundant move and resize events.
    if (child->geometry() != geometry) child->setGeometry(geometry);
    // The mask uses child coordinates: rc (100,50,300,80) clipped to right 250 gives the mask
    // (0,0,150,30).
    if (clip.left != rc.left || clip.top != rc.top || clip.right != rc.right || clip.bottom != rc.bottom)
        child->setMask(QRegion(ToQRect(clip).translated(-rc.left, -rc.top)));
    else
        child->clearMask();
    if (!child->isVisible()) child->show();
}

void RunGuarded(CPaintManagerUI* pm, const std::function<void()>& fn) {
    NativeWindow* w = pm ? NativeWindow::From(pm->GetPaintWindow()) : nullptr;
    // With no live window, fn runs with no guard.
    if (w) w->RunGuarded(fn);
    else fn();
}

bool NativeChildFilter::eventFilter(QObject* watched, QEvent* event) {
    if (!m_control) return false;
    CPaintManagerUI* pm = m_control->GetManager();
    if (!pm) return false;
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Only focus changes made by the user are forwarded; focus set programmatically, as the
        // manager does with OtherFocusReason, is not sent back.
        if ((reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
             reason == Qt::ShortcutFocusReason) &&
            pm->GetFocus() != m_control) {
            RunGuarded(pm, [pm, this] { pm->SetFocus(m_control); });
        }
        // Returning false lets the widget still take the focus.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const WPARAM vk = VirtualKeyFromQt(ke->key());
        // Keys without a virtual key, such as punctuation, reach the widget untouched.
        if (!vk) return false;
        NativeWindow* w = NativeWindow::From(pm->GetPaintWindow());
        if (!w) return false;
        // The manager's handlers may delete the widget, and the guard detects that before it is
        // used again.
        QPointer<QObject> guard(watched);
        bool consumed = false;
        w->RunGuarded([&] {
            LRESULT lRes = 0;
            consumed = pm->PreMessageHandler((ke->modifiers() & Qt::AltModifier) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0,
                                             lRes);
        });
        if (!consumed && !guard.isNull()) {
            // The field handles the key now and it goes no further: like a key
            // of a child window, it is not the window's own.
            watched->event(event);
        }
        // The event has already been delivered or consumed, so returning true stops Qt from
        // delivering it a second time.
        event->accept();
        return true;
    }
    return false;
}

void ReleaseNativeChild(QWidget* child, NativeChildFilter* filter) {
    if (child) {
        child->disconnect();
        if (filter) {
            filter->Detach();
            child->removeEventFilter(filter);
        }
        child->hide();
        child->deleteLater();
    }
    // Detach also runs when there is no child, so a filter whose widget is gone stops forwarding
    // too.
    if (filter) {
        filter->Detach();
        filter->deleteLater();
    }
}

}  // namespace DuiLib::detail
