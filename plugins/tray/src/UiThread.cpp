/*
 * Runs work at once on the context's thread, or else queues it there. A null context drops the
 * work.
 */
#include "UiThread.h"

#include <QMetaObject>
#include <QThread>

namespace TvrTray {

void RunOnUiThread(QObject* context, std::function<void()> work) {
    if (!context) return;
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace TvrTray
