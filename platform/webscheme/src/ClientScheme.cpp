#include "webscheme/ClientScheme.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtWebEngineCore/QWebEngineUrlScheme>

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine frees some of its objects with a sized delete
// of another size (its own allocator hides that in a normal build); under
// AddressSanitizer the mismatch aborts the program at the engine's first page.
// Every program that prepares the engine (this object file is linked into it
// with PrepareWebEngine) turns that one check off; ASAN_OPTIONS still wins.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace Platform {

void PrepareWebEngine() {
    static bool done = false;
    if (done)
        return;
    done = true;

    QWebEngineUrlScheme scheme(kClientScheme);
    // Host syntax: the command is the host, which the engine lower-cases and
    // follows with "/" when the page left it out.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(scheme);

    // The engine renders through OpenGL contexts that the widgets share.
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
