#include "webscheme/ClientScheme.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtWebEngineCore/QWebEngineUrlScheme>

namespace Platform {

void PrepareWebEngine() {
    // Asked of the engine: a program may hold more than one copy of this
    // function (a test program and the engine's library).
    if (!QWebEngineUrlScheme::schemeByName(kClientScheme).name().isEmpty())
        return;

    QWebEngineUrlScheme scheme(kClientScheme);
    // Host syntax: the command is the host, which the engine lower-cases and
    // follows with "/" when the page left it out.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);

    // The engine renders through OpenGL contexts that the widgets share; once
    // the application object exists, its loader has made the share context.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // The client's pages go straight to the platform, never through a proxy
    // that the environment may name.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-proxy-server")) {
        if (!flags.isEmpty())
            flags += ' ';
        flags += "--no-proxy-server";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

}  // namespace Platform
