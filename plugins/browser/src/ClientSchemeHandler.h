#pragma once
// The "client" scheme's handler of a profile: a "client://" request that gets
// past the page (a frame, a picture, a script's fetch) fails as aborted and
// loads nothing. Commands reach the client only through the main frame's
// navigation (ClientPage). User-interface thread.
#include <QWebEngineUrlSchemeHandler>

namespace TvrChromeWnd {

class ClientSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace TvrChromeWnd
