#pragma once
// NativeChildSlot: the one native widget a text control keeps over its
// rectangle, with the filter that watches it. The control keeps the text and
// style itself, so the widget can be made again from them whenever the control
// is moved into another window (a widget cannot change its top-level window
// without losing its place in the focus chain). Internal to the kit.
#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>
#include <type_traits>
#include <utility>

#include "NativeChild.h"

namespace DuiLib::detail {

template <class W>
class NativeChildSlot {
public:
    NativeChildSlot() = default;
    NativeChildSlot(const NativeChildSlot&) = delete;
    NativeChildSlot& operator=(const NativeChildSlot&) = delete;
    ~NativeChildSlot() { ReleaseNativeChild(m_widget, m_filter); }

    W* get() const { return m_widget; }
    W* operator->() const { return m_widget; }
    explicit operator bool() const { return !m_widget.isNull(); }

    // Keeps the widget in the window of control's manager. With no window the
    // widget is hidden and false comes back: there is nothing to place. Else
    // true, and the widget lives in that window: when there was none, or the
    // old one is in another window, save(old) reads what the user left in the
    // old one before it is released, and make(new) sets the new one up
    // (style, text, signals) before the filter starts watching it.
    template <class Save, class Make>
    bool Ensure(CControlUI* control, Save&& save, Make&& make) {
        QWidget* host = PaintWidget(control->GetManager());
        if (!host) {
            if (m_widget) m_widget->hide();
            return false;
        }
        if (m_widget && m_widget->parentWidget() == host) return true;
        if (m_widget) {
            std::forward<Save>(save)(static_cast<W*>(m_widget));
            ReleaseNativeChild(m_widget, m_filter);
        }
        W* widget = new W(host);
        m_widget = widget;
        std::forward<Make>(make)(widget);
        m_filter = new NativeChildFilter(control);
        widget->installEventFilter(m_filter);
        // A scroll area's clicks land on its viewport, not on the area itself.
        if constexpr (std::is_base_of_v<QAbstractScrollArea, W>) widget->viewport()->installEventFilter(m_filter);
        return true;
    }

    // The control's focus, given by the manager, moves into the widget (only
    // while the control is enabled) or out of it.
    void FollowFocus(bool focused, bool enabled) {
        if (!m_widget) return;
        if (focused && enabled && !m_widget->hasFocus()) m_widget->setFocus(Qt::OtherFocusReason);
        if (!focused && m_widget->hasFocus()) m_widget->clearFocus();
    }

private:
    QPointer<W> m_widget;
    QPointer<NativeChildFilter> m_filter;
};

}  // namespace DuiLib::detail
