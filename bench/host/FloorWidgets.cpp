// floor_qt_window: the least a Qt Widgets program does to show a window of the
// main frame's size with something drawn in it; the floor of the client's
// "frame shown" figure (bench/host/host_frame_shown.sh).
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1e, 0x22, 0x28));
        p.fillRect(QRect(1, 82, width() - 2, height() - 83), Qt::white);
        p.drawText(QRect(1, 82, width() - 2, 40), Qt::AlignCenter, QStringLiteral("floor"));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("floor-widgets"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
