#include "duilib/UIQtWidget.h"

#include "NativeWindow.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace DuiLib {

namespace {

// Owned by the widget (deleted with it, so a call still waiting is dropped);
// deletes itself once the call ran.
class FirstPaintCall final : public QObject {
public:
    FirstPaintCall(QWidget* widget, std::function<void()> then) : QObject(widget), m_then(std::move(then)) {}

    // Waits for the exposure of window, or queues the call at once when there is none.
    void Arm(QWindow* window) {
        if (window) {
            m_window = window;
            window->installEventFilter(this);
        } else {
            Queue();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            m_window = nullptr;
            // After this event's own handling, which paints and flushes the window.
            Queue();
        }
        return false;
    }

private:
    void Queue() {
        QTimer::singleShot(0, this, [this] {
            std::function<void()> then = std::move(m_then);
            deleteLater();
            then();
        });
    }

    std::function<void()> m_then;
    QPointer<QWindow> m_window;
};

}  // namespace

QWidget* WidgetFromWindow(HWND hWnd) { return detail::NativeWindow::From(hWnd); }

bool CallAfterFirstPaint(HWND hWnd, std::function<void()> then) {
    QWidget* widget = WidgetFromWindow(hWnd);
    if (!widget)
        return false;
    QWindow* window = widget->isVisible() ? widget->windowHandle() : nullptr;
    auto* call = new FirstPaintCall(widget, std::move(then));
    call->Arm(window && !window->isExposed() ? window : nullptr);
    return true;
}

}  // namespace DuiLib
