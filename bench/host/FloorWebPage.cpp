// floor_qt_webpage: the least a Qt WebEngine program does to show a page in a
// window of the main frame's size (the page's address is the argument); the
// floor of the client's "store page visible" figure
// (bench/host/host_frame_shown.sh). Qt WebEngine linked into the program sets
// up its OpenGL sharing before the application object, as Qt intends.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("floor-webengine"));
    view.resize(1100, 700);
    view.load(QUrl(QString::fromLocal8Bit(argc > 1 ? argv[1] : "about:blank")));
    view.show();
    return app.exec();
}
