#include "BrowserSlot.h"

#include "util/Log.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWindow>

namespace TvrChromeWnd {

namespace {
constexpr const char* kLog = "TvrChromeWnd";
}

BrowserSlot::BrowserSlot(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("TvrBrowserSlot"));
    hide();
}

BrowserSlot::~BrowserSlot() {
    // The view's window lives inside the container's windows, which the
    // container deletes with itself: the view goes first, taking its window.
    delete m_view;
}

void BrowserSlot::Embed(QWidget* view) {
    if (!view || m_view)
        return;
    m_view = view;
    m_socket = new QWindow;
    m_container = QWidget::createWindowContainer(m_socket, this);
    m_container->setObjectName(QStringLiteral("TvrBrowserContainer"));
    view->installEventFilter(this);
    // The view draws through a child widget it adds for its page; its window is
    // made once that child is there (so it is OpenGL from its start), or when
    // the slot is first shown, whichever comes first.
    if (view->findChild<QWidget*>())
        Seat();
}

void BrowserSlot::Seat() {
    if (!m_view || !m_socket)
        return;
    m_seated = true;
    {
        // Making the view's window here is no window made again.
        const QScopedValueRollback<bool> making(m_makingWindow, true);
        m_view->winId();
    }
    QWindow* window = m_view->windowHandle();
    if (!window)
        return;
    if (window->parent() != m_socket)
        window->setParent(m_socket);
    Fit();
    m_view->show();
}

void BrowserSlot::Place(const QRect& rect) {
    setGeometry(rect);
    // A hidden widget hears of its new size only when shown.
    Fit();
}

void BrowserSlot::Fit() {
    if (m_container)
        m_container->setGeometry(rect());
    if (m_view)
        m_view->setGeometry(0, 0, width(), height());
}

void BrowserSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Fit();
}

void BrowserSlot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_seated)
        Seat();
}

bool BrowserSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && !m_seated && event->type() == QEvent::ChildAdded &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        // After the child is in place (the view lays it out once it is added).
        QTimer::singleShot(0, this, [this] {
            if (!m_seated)
                Seat();
        });
    }
    // Should the view's window be made again all the same (its page made
    // before it was embedded avoids that), the new one is seated again rather
    // than left on the desktop as a window of its own.
    if (watched == m_view && event->type() == QEvent::WinIdChange && !m_makingWindow && m_view->windowHandle() &&
        m_view->windowHandle()->parent() != m_socket) {
        TVR_LOG_WARN(kLog) << "BrowserSlot | the browser view's window was made again; seated again";
        Seat();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace TvrChromeWnd
