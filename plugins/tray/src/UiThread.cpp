#include "UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace TvrTray {

bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunOnUiThread(std::function<void()> work) {
    if (OnUiThread()) {
        work();
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace TvrTray
