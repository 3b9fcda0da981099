// Draws the installer's pictures at build time: each one a PNG named by its
// number (140.png ... 158.png) in the output folder, and setup_pictures.qrc
// listing them under ":/setup/", which rcc compiles into the installer. The
// installer runs before any installation exists, so it carries its pictures in
// itself and loads nothing from the skin.
//
//   tvr_draw_setup_pictures <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kGround(0x2D, 0x27, 0x1E);   // the dialog's dark ground
const QColor kPanel(0x35, 0x29, 0x19);    // the edits' second look
const QColor kAccent(0x00, 0xA0, 0xE9);   // the edits' text colour
const QColor kGrey(0xB5, 0xB5, 0xB5);

QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The background of the outer window: a soft shadow margin round the dialog.
QImage Background() {
    QImage image = Blank(660, 560);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 30; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 4 + i / 3));
        p.drawRoundedRect(QRectF(i, i, 660 - 2 * i, 560 - 2 * i), 12, 12);
    }
    return image;
}

QImage DialogBackground() {
    QImage image = Blank(600, 500);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 600, 500), 5, 5);
    p.fillPath(shape, kGround);
    QLinearGradient head(0, 0, 0, 300);
    head.setColorAt(0, QColor(0x1F, 0x5C, 0x8A));
    head.setColorAt(1, QColor(0x14, 0x25, 0x35));
    QPainterPath top;
    top.addRoundedRect(QRectF(0, 0, 600, 290), 5, 5);
    p.fillPath(top, head);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0xE9, 0xF2, 0xFA));
    p.drawText(QRect(40, 70, 520, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("托瓦伦"));
    font.setPixelSize(16);
    font.setBold(false);
    p.setFont(font);
    p.setPen(kGrey);
    p.drawText(QRect(42, 140, 520, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("游戏平台 安装程序"));
    return image;
}

// A vertical strip of four rows: normal, hover, pressed, disabled.
QImage ButtonStrip(int w, int rowH, const QColor& base, const QString& text, int pixelSize) {
    QImage image = Blank(w, rowH * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor rows[4] = {base, base.lighter(125), base.darker(130), QColor(0x60, 0x60, 0x60)};
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    for (int r = 0; r < 4; ++r) {
        const QRectF cell(1, r * rowH + 1, w - 2, rowH - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(rows[r]);
        p.drawRoundedRect(cell, 4, 4);
        p.setPen(r == 3 ? QColor(0xA0, 0xA0, 0xA0) : QColor(Qt::white));
        p.drawText(cell, Qt::AlignCenter, text);
    }
    return image;
}

QImage CloseStrip() {
    QImage image = Blank(14, 56);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor rows[4] = {kGrey, Qt::white, QColor(0xE0, 0x40, 0x40), QColor(0x60, 0x60, 0x60)};
    for (int r = 0; r < 4; ++r) {
        p.setPen(QPen(rows[r], 2));
        p.drawLine(QPointF(2, r * 14 + 2), QPointF(12, r * 14 + 12));
        p.drawLine(QPointF(12, r * 14 + 2), QPointF(2, r * 14 + 12));
    }
    return image;
}

QImage PathBox() {
    QImage image = Blank(350, 42);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3C, 0x4E, 0x5E), 1));
    p.setBrush(QColor(0x2D, 0x27, 0x1E));
    // The box's visible part ends above the small label under it and left of
    // the browse button beside it.
    p.drawRoundedRect(QRectF(0.5, 0.5, 345, 35), 3, 3);
    return image;
}

QImage MessageBackground() {
    QImage image = Blank(100, 200);
    QPainter p(&image);
    p.fillRect(image.rect(), kGround);
    p.fillRect(QRect(0, 0, 100, 36), QColor(0x14, 0x25, 0x35));
    return image;
}

// Three 30 x 30 icons at 0, 60 and 90 (information, question, warning).
QImage MessageIcons() {
    QImage image = Blank(30, 120);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const struct {
        int y;
        QColor colour;
        QString mark;
    } icons[] = {{0, QColor(0x2E, 0x8B, 0xE6), "i"}, {60, QColor(0x3C, 0xB3, 0x71), "?"}, {90, QColor(0xF0, 0xA0, 0x20), "!"}};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    for (const auto& icon : icons) {
        p.setPen(Qt::NoPen);
        p.setBrush(icon.colour);
        p.drawEllipse(QRectF(1, icon.y + 1, 28, 28));
        p.setPen(Qt::white);
        p.drawText(QRect(0, icon.y, 30, 30), Qt::AlignCenter, icon.mark);
    }
    return image;
}

QImage ProgressBar() {
    QImage image = Blank(604, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The whole bar, its head at the right: the window shows its last 6 x
    // progress pixels at the strip's left, so the bar grows from the left.
    QLinearGradient fill(0, 12, 0, 28);
    fill.setColorAt(0, QColor(0x3A, 0xB0, 0xF0));
    fill.setColorAt(1, QColor(0x1A, 0x70, 0xC0));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(-8, 12, 608, 16), 8, 8);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tvr_draw_setup_pictures <output folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const QColor start(0x1A, 0x8C, 0xE0);
    const std::vector<std::pair<int, std::function<QImage()>>> pictures = {
        {140, Background},
        {141, DialogBackground},
        {144, CloseStrip},
        {145, [&] { return ButtonStrip(138, 53, start, QStringLiteral("立即安装"), 20); }},
        {147, PathBox},
        {148, [&] { return ButtonStrip(138, 53, start.darker(115), QStringLiteral("继续安装"), 20); }},
        {149, [&] { return ButtonStrip(138, 53, QColor(0x2E, 0xA0, 0x5A), QStringLiteral("立即升级"), 20); }},
        {150, [] { return ButtonStrip(100, 40, QColor(0x3C, 0x4E, 0x5E), QStringLiteral("浏览"), 14); }},
        {151, PathBox},
        {152, MessageBackground},
        {153, MessageIcons},
        {154, [&] { return ButtonStrip(100, 40, start, QStringLiteral("确定"), 14); }},
        {155, [] { return ButtonStrip(100, 40, QColor(0x3C, 0x4E, 0x5E), QStringLiteral("取消"), 14); }},
        {156, [&] { return ButtonStrip(100, 40, start, QStringLiteral("继续"), 14); }},
        {157, [&] { return ButtonStrip(100, 40, start, QStringLiteral("覆盖安装"), 14); }},
        {158, ProgressBar},
    };
    QFile qrc(out + "/setup_pictures.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream list(&qrc);
    list << "<RCC><qresource prefix=\"/setup\">\n";
    for (const auto& [id, draw] : pictures) {
        const QString name = QString::number(id) + ".png";
        if (!draw().save(out + "/" + name, "PNG")) {
            std::fprintf(stderr, "tvr_draw_setup_pictures: cannot write %s\n", qPrintable(name));
            return 1;
        }
        list << "  <file>" << name << "</file>\n";
    }
    list << "</qresource></RCC>\n";
    return 0;
}
