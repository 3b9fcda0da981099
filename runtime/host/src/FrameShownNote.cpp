#include "FrameShownNote.h"

#include "duilib/UIBase.h"
#include "duilib/UIQtWidget.h"
#include "util/Log.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

void NoteShown() { TVR_LOG_DEBUG("TVR") << "wWinMain | main frame shown."; }

class ExposeWatcher final : public QObject {
public:
    explicit ExposeWatcher(QWindow* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() && !m_noted) {
            m_noted = true;
            // After this event's own handling, which paints and flushes the frame.
            QTimer::singleShot(0, this, [this] {
                NoteShown();
                m_window->removeEventFilter(this);
                deleteLater();
            });
        }
        return false;
    }

private:
    QWindow* m_window;
    bool m_noted = false;
};

}  // namespace

void FrameShownNote::Watch(const wchar_t* frameClass) {
    const DuiLib::HWND frame = DuiLib::FindWindow(frameClass, nullptr);
    QWidget* widget = frame ? DuiLib::WidgetFromWindow(frame) : nullptr;
    if (!widget || !widget->isVisible())
        return;
    QWindow* window = widget->windowHandle();
    if (!window)
        return;
    if (window->isExposed()) {
        NoteShown();
        return;
    }
    window->installEventFilter(new ExposeWatcher(window));
}
