/*
 * Fails every request that reaches it as aborted, so it loads nothing.
 */
#include "ClientSchemeHandler.h"

#include <QWebEngineUrlRequestJob>

namespace TvrChromeWnd {

void ClientSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

}  // namespace TvrChromeWnd
