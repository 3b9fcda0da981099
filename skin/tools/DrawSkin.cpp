// Draws the pictures of the skin archive: plain, flat placeholders at the sizes
// the windows cut them at (sprites of states stacked in rows or columns,
// nine-grid frames with room for their corners). Run at build time:
//   DrawSkin <output folder>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>
#include <cstdio>
#include <functional>

#include "GifWriter.h"

namespace {

// The skin's colours: a dark interface with one blue accent.
const QColor kWindow(0x2B, 0x2F, 0x33);
// Panel, title and border are the darker grounds and edges drawn around the window colour.
const QColor kPanel(0x24, 0x29, 0x2D);
const QColor kTitle(0x1E, 0x22, 0x26);
const QColor kBorder(0x3A, 0x40, 0x46);
const QColor kText(0xC9, 0xC9, 0xC9);
const QColor kMuted(0xA6, 0xA6, 0xA6);
// Each accent has a hot and a pushed shade, used for rows 1 and 2 of the state sprites below while
// row 0 takes the plain one.
const QColor kAccent(0x2F, 0x8F, 0xE3);
const QColor kAccentHot(0x4A, 0xA3, 0xF0);
const QColor kAccentPushed(0x24, 0x76, 0xC0);
const QColor kGreen(0x3D, 0xB2, 0x6B);
const QColor kGreenHot(0x52, 0xC4, 0x7E);
const QColor kGreenPushed(0x2F, 0x93, 0x57);
const QColor kOrange(0xE0, 0x95, 0x30);
const QColor kOrangeHot(0xEC, 0xA8, 0x4A);
const QColor kOrangePushed(0xC2, 0x7E, 0x22);
const QColor kRed(0xE0, 0x43, 0x43);
const QColor kGray(0x4A, 0x50, 0x57);
const QColor kGrayHot(0x58, 0x5F, 0x67);
const QColor kGrayPushed(0x3E, 0x43, 0x49);
// Ground of the disabled row of the action buttons.
const QColor kDisabled(0x39, 0x3B, 0x3C);

// Output folder from the command line; every picture's path is joined to it.
QString g_out;
// Counts pictures that could not be written; main returns 1 when it is not zero.
int g_failures = 0;

// Returns the first of the three families that is installed, else Qt's default; the WenQuanYi
// families come first because several labels are Chinese. Text queries this for every label.
QString Family() {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "DejaVu Sans"})
        if (families.contains(QLatin1String(name))) return QString::fromLatin1(name);
    return QFont().defaultFamily();
}

// Premultiplied ARGB cleared to transparent, so any pixel no drawing touches stays at alpha 0, as
// the message box test reads in its corner.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Creates the name's subfolder first, such as MainWnd or UpdateClient; a failed write is reported
// and counted and drawing goes on.
void Save(const QImage& image, const QString& name) {
    const QString path = g_out + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "DrawSkin: cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// Each picture gets its own canvas and antialiased painter; the painter is ended before saving so
// the image holds every stroke.
void Draw(const QString& name, int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p);
    p.end();
    Save(image, name);
}

// The path is inset half a pixel so a 1-pixel border falls inside r instead of half outside: for r
// 0,0,102,76 it runs from 0.5 to 101.5 across. The default, invalid colour draws no border.
void RoundFill(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const QColor& border = QColor()) {
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (border.isValid()) {
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }
}

// A dialog's title strip: the rounded rectangle strip with its lower corners
// squared by squared (a rectangle over the strip's lower half), and a border
// line under the strip.
void TitleStrip(QPainter& p, const QRectF& strip, const QRectF& squared) {
    // Winding fill plus simplified joins the rounded strip and the square into one outline, so
    // only the strip's top corners stay round; for bk_msgbox the strip spans y 0.5 to 39.5 and the
    // square y 20 to 40.
    QPainterPath top;
    top.setFillRule(Qt::WindingFill);
    top.addRoundedRect(strip, 4, 4);
    top.addRect(squared);
    p.fillPath(top.simplified(), kTitle);
    // The 1-pixel border line begins where the strip ends.
    p.fillRect(QRectF(strip.left(), strip.bottom(), strip.width(), 1), kBorder);
}

// Centres the text in r with a font sized in pixels, so the glyphs keep one size whatever the
// screen's resolution.
void Text(QPainter& p, const QRectF& r, const QString& text, const QColor& color, int px, bool bold = false) {
    QFont f(Family());
    f.setPixelSize(px);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, text);
}

// A soft shadow around a rectangle inset by `margin`, fading over `spread`.
void Shadow(const QString& name, int size, int margin, int spread, int maxAlpha, const QColor& body = QColor(),
            int radius = 4) {
    // Example for bk_shadow.png (size 80, margin 31, spread 30, max alpha 110): the inner
    // rectangle is 31 to 49; pixel x=15 has its centre 15.5 outside it, so t is about 0.48 and
    // alpha 25, while pixel x=0 lies 30.5 away and stays clear.
    QImage image = Canvas(size, size);
    const QRectF inner(margin, margin, size - 2 * margin, size - 2 * margin);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // dx and dy are the pixel centre's distance outside the inner rectangle on each axis,
            // zero inside it.
            const qreal dx = qMax(qMax(inner.left() - (x + 0.5), (x + 0.5) - inner.right()), 0.0);
            const qreal dy = qMax(qMax(inner.top() - (y + 0.5), (y + 0.5) - inner.bottom()), 0.0);
            const qreal d = std::sqrt(dx * dx + dy * dy);
            // Nothing is written inside the rectangle or beyond the spread, so the middle and the
            // outer edge stay transparent.
            if (d <= 0 || d >= spread) continue;
            const qreal t = 1.0 - d / spread;
            // Alpha falls with the square of t, so the shade thins quickly away from the edge.
            const int a = static_cast<int>(maxAlpha * t * t);
            // setPixel writes raw values, so the colour is premultiplied to match the canvas
            // format.
            image.setPixel(x, y, qPremultiply(qRgba(0, 0, 0, a)));
        }
    }
    // With a body colour the panel is painted over the inner rectangle, as for the menu frame.
    if (body.isValid()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        RoundFill(p, inner, radius, body, kBorder);
    }
    Save(image, name);
}

// Rows of states of one button: each row h pixels, drawn by paint(row).
void Rows(const QString& name, int w, int h, int rows, const std::function<void(QPainter&, const QRectF&, int)>& paint) {
    // The sprite is rows times h tall: the action buttons use 4 rows of 56, giving the 224 rows
    // the picture test asks for.
    Draw(name, w, h * rows, [&](QPainter& p) {
        for (int i = 0; i < rows; ++i) paint(p, QRectF(0, i * h, w, h), i);
    });
}

void Cross(QPainter& p, const QRectF& r, const QColor& c, qreal width) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    // Each stroke starts a quarter of the width in, so in a 14-pixel cell the cross runs from 3.5
    // to 10.5.
    const qreal m = r.width() * 0.25;
    p.drawLine(QPointF(r.left() + m, r.top() + m), QPointF(r.right() - m, r.bottom() - m));
    p.drawLine(QPointF(r.right() - m, r.top() + m), QPointF(r.left() + m, r.bottom() - m));
}

// Draws the main window's pictures; where the skin's picture test lists one, the size here meets
// its minimum, such as 102 by 76 for bk_close.png.
void DrawMainWnd() {
    // Leaves an 18-pixel clear middle inside a 30-pixel fade; the picture test asks for at least
    // 72 square.
    Shadow(QStringLiteral("MainWnd/bk_shadow.png"), 80, 31, 30, 110);
    // A 14-pixel panel at 13 to 27 inside a 13-pixel fade, 40 square in all, above the 30 the test
    // asks for.
    Shadow(QStringLiteral("MainWnd/bk_menu.png"), 40, 13, 13, 120, kPanel, 3);
    // Highlights behind the close cross (red) and the title buttons (light).
    Draw(QStringLiteral("MainWnd/bk_close.png"), 102, 76, [](QPainter& p) { RoundFill(p, QRectF(0, 0, 102, 76), 3, kRed); });
    // A faint white wash of alpha 40, so whatever lies under it shows through.
    Draw(QStringLiteral("MainWnd/bk_opt.png"), 40, 40,
         [](QPainter& p) { RoundFill(p, QRectF(0, 0, 40, 40), 3, QColor(255, 255, 255, 40)); });
    // Close cross, three states side by side (normal, hot, pushed).
    for (const char* name : {"MainWnd/btn_close.png", "SettingWnd/btn_close.png"}) {
        // Three 14-pixel cells side by side make the 42 by 14 strip, one cell per state.
        Draw(QString::fromLatin1(name), 42, 14, [](QPainter& p) {
            // Normal, hot and pushed take muted grey, white and the text grey.
            const QColor colors[3] = {kMuted, Qt::white, kText};
            for (int i = 0; i < 3; ++i) Cross(p, QRectF(i * 14, 0, 14, 14), colors[i], 1.6);
        });
    }
    // Title-strip glyphs: option (menu), minimise, maximise, three states each.
    Draw(QStringLiteral("MainWnd/btn_title.png"), 42, 42, [](QPainter& p) {
        // Columns are the three states, 14 pixels each; rows are the glyphs, 14 pixels each.
        const QColor colors[3] = {kMuted, Qt::white, kText};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(colors[i], 1.6, Qt::SolidLine, Qt::RoundCap));
            const qreal x = i * 14;
            // Row 0, menu: three bars at y 4, 7 and 10.
            for (int k = 0; k < 3; ++k) p.drawLine(QPointF(x + 3, 4 + k * 3), QPointF(x + 11, 4 + k * 3));
            // Row 1, minimise: one bar at y 24, the middle of rows 14 to 28.
            p.drawLine(QPointF(x + 3, 14 + 10), QPointF(x + 11, 14 + 10));
            // Row 2, maximise: a 7-pixel box from y 31.5 to 38.5.
            p.drawRect(QRectF(x + 3.5, 28 + 3.5, 7, 7));
        }
    });
    Draw(QStringLiteral("MainWnd/bk_msgbox.png"), 60, 80, [](QPainter& p) {
        // A 60 by 80 frame whose 39-row title strip sits above the body.
        RoundFill(p, QRectF(0, 0, 60, 80), 4, kWindow, kBorder);
        TitleStrip(p, QRectF(0.5, 0.5, 59, 39), QRectF(0.5, 20, 59, 20));
    });
    // Opaque window ground; the CD-key window cuts 30,80,480,330 from it.
    Draw(QStringLiteral("MainWnd/untransparent.png"), 510, 360, [](QPainter& p) { p.fillRect(0, 0, 510, 360, kWindow); });
    Draw(QStringLiteral("MainWnd/bk.png"), 60, 60, [](QPainter& p) {
        // Vertical gradient from the window colour at the top to the panel colour at row 60.
        QLinearGradient g(0, 0, 0, 60);
        g.setColorAt(0, kWindow);
        g.setColorAt(1, kPanel);
        p.fillRect(0, 0, 60, 60, g);
    });
    // Status icons of the message box: cross, tick, question, exclamation.
    Draw(QStringLiteral("MainWnd/btn_boxstates.png"), 30, 120, [](QPainter& p) {
        // Rows of 30 pixels: 0 cross on red, 1 tick on green, 2 question mark on blue, 3
        // exclamation mark on orange; a control picks one by its source rectangle.
        const QColor colors[4] = {kRed, kGreen, kAccent, kOrange};
        for (int i = 0; i < 4; ++i) {
            const QRectF r(1, i * 30 + 1, 28, 28);
            p.setPen(Qt::NoPen);
            p.setBrush(colors[i]);
            p.drawEllipse(r);
            p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // Offset of row i, so every glyph below stays inside its own row.
            const qreal top = i * 30;
            if (i == 0) {
                Cross(p, QRectF(3, top + 3, 24, 24), Qt::white, 2.4);
            } else if (i == 1) {
                QPolygonF tick;
                tick << QPointF(8, top + 15) << QPointF(13, top + 20) << QPointF(22, top + 10);
                p.drawPolyline(tick);
            } else {
                Text(p, QRectF(0, top, 30, 30), i == 2 ? QStringLiteral("?") : QStringLiteral("!"), Qt::white, 18, true);
            }
        }
    });
    // Menu item icons: eleven 16 × 16 cells in one column (the last two: the
    // tray menu's store and my games).
    Draw(QStringLiteral("MainWnd/btn_menuitem.png"), 16, 176, [](QPainter& p) {
        // One muted 1.4-pixel pen draws every icon as an outline; no brush is set.
        p.setPen(QPen(kMuted, 1.4));
        p.setBrush(Qt::NoBrush);
        // Cell i starts at row i times 16; r is its 11-pixel square inset by 2.5.
        for (int i = 0; i < 11; ++i) {
            const QRectF r(2.5, i * 16 + 2.5, 11, 11);
            switch (i) {
            case 0: p.drawRect(r.adjusted(0, 2, 0, -2)); break;                    // coupon
            case 1: p.drawEllipse(r.adjusted(0, 0, -5, -5)); p.drawLine(r.center(), r.bottomRight()); break;  // key
            case 2: p.drawEllipse(QRectF(5, i * 16 + 2, 6, 6)); p.drawArc(QRectF(2.5, i * 16 + 8, 11, 10), 0, 180 * 16); break;  // user
            case 3: p.drawEllipse(r.adjusted(2, 2, -2, -2)); p.drawEllipse(r); break;  // settings
            case 4: {                                                                   // start
                QPolygonF play;
                play << QPointF(5, i * 16 + 3) << QPointF(13, i * 16 + 8) << QPointF(5, i * 16 + 13);
                p.drawPolygon(play);
                break;
            }
            case 5: for (int k = 0; k < 3; ++k) p.drawLine(QPointF(3, i * 16 + 4 + k * 4), QPointF(13, i * 16 + 4 + k * 4)); break;  // orders
            case 6: p.drawRect(r.adjusted(0, 0, 0, -3)); p.drawLine(QPointF(5, i * 16 + 14), QPointF(11, i * 16 + 14)); break;  // check
            case 7: p.drawArc(r, 30 * 16, 300 * 16); break;                            // again
            case 8: p.drawRect(r.adjusted(2, 2, -2, 0)); p.drawLine(QPointF(3, i * 16 + 4), QPointF(13, i * 16 + 4)); break;  // delete
            case 9: p.drawRect(r.adjusted(0, 3, 0, 0)); p.drawArc(QRectF(5, i * 16 + 2, 6, 6), 0, 180 * 16); break;  // store
            case 10: p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 3, 3); p.drawLine(QPointF(5, i * 16 + 8), QPointF(8, i * 16 + 8)); break;  // my games
            }
        }
    });
    Draw(QStringLiteral("MainWnd/bk_menucut.png"), 138, 1, [](QPainter& p) { p.fillRect(0, 0, 138, 1, kBorder); });
    // Store / my-games tabs: the top row shows the store chosen, the bottom row my games.
    Draw(QStringLiteral("MainWnd/bk_userselect.png"), 379, 160, [](QPainter& p) {
        // Two 80-row images stacked; each paints only a 3-pixel accent underline at y 54, under
        // the first tab (x 20 to 170) in row 0 and the second (x 210 to 360) in row 1, the rest
        // left clear.
        for (int row = 0; row < 2; ++row) {
            const qreal top = row * 80;
            const QRectF chosen = row == 0 ? QRectF(20, top + 54, 150, 3) : QRectF(210, top + 54, 150, 3);
            p.fillRect(chosen, kAccent);
        }
    });
    // A grey disc with a head and shoulders outline.
    Draw(QStringLiteral("MainWnd/btn_userface.png"), 50, 50, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGray);
        p.drawEllipse(QRectF(1, 1, 48, 48));
        p.setBrush(kMuted);
        p.drawEllipse(QRectF(17, 10, 16, 16));
        p.drawChord(QRectF(9, 28, 32, 30), 0, 180 * 16);
    });
    // A 72-pixel blue disc carrying a white downward arrow.
    Draw(QStringLiteral("MainWnd/gengxin.png"), 80, 80, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(4, 4, 72, 72));
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(40, 22), QPointF(40, 56));
        QPolygonF head;
        head << QPointF(27, 43) << QPointF(40, 57) << QPointF(53, 43);
        p.drawPolyline(head);
    });
    // Game tiles.
    Draw(QStringLiteral("MainWnd/gameitem_bk.png"), 240, 550, [](QPainter& p) {
        // Five 240-wide bands of 110 rows; nothing paints the band at 220.
        RoundFill(p, QRectF(0, 0, 240, 110), 6, QColor(0x1E, 0x22, 0x26, 215));       // operation panel
        // Filling with transparent under the default source-over mode changes nothing, so this
        // band stays as clear as the canvas.
        p.fillRect(QRectF(0, 110, 240, 110), Qt::transparent);                          // launch, normal
        RoundFill(p, QRectF(0, 330, 240, 110), 6, kPanel, kBorder);                     // tile background
        // The hot launch band is a dark wash with a white play triangle, x 108 to 136 and y 475 to
        // 515, centred on the band's middle at 495.
        RoundFill(p, QRectF(0, 440, 240, 110), 6, QColor(0, 0, 0, 110));                // launch, hot
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        QPolygonF play;
        play << QPointF(108, 475) << QPointF(136, 495) << QPointF(108, 515);
        p.drawPolygon(play);
    });
    // One 240 by 110 band, dark red with a red border.
    Draw(QStringLiteral("MainWnd/gameitemdel_bk.png"), 240, 110,
         [](QPainter& p) { RoundFill(p, QRectF(0, 0, 240, 110), 6, QColor(0x3A, 0x22, 0x22, 230), kRed); });
    // Placeholder game picture with a title across its middle.
    Draw(QStringLiteral("MainWnd/gamepic_bk.png"), 230, 100, [](QPainter& p) {
        RoundFill(p, QRectF(0, 0, 230, 100), 6, kGray);
        Text(p, QRectF(0, 0, 230, 100), QStringLiteral("托瓦伦"), kMuted, 18, true);
    });
    // A rounded 28 by 16 body with a cross at left and two dots at right, cut out in the panel
    // colour.
    Draw(QStringLiteral("MainWnd/default_lgpic.png"), 32, 32, [](QPainter& p) {
        RoundFill(p, QRectF(2, 8, 28, 16), 8, kMuted);
        p.setPen(QPen(kPanel, 2));
        p.drawLine(QPointF(8, 16), QPointF(14, 16));
        p.drawLine(QPointF(11, 13), QPointF(11, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(kPanel);
        p.drawEllipse(QRectF(20, 12, 3, 3));
        p.drawEllipse(QRectF(24, 16, 3, 3));
    });
    // Draws a 134 by 224 action button: normal, hot, pushed and disabled rows of 56; only the
    // disabled row uses muted text.
    auto action = [](const QString& name, const QString& label, QColor n, QColor h, QColor d) {
        Rows(name, 134, 56, 4, [&](QPainter& p, const QRectF& r, int row) {
            const QColor colors[4] = {n, h, d, kDisabled};
            // Inset by 2 on every side so adjacent rows never touch.
            RoundFill(p, r.adjusted(2, 2, -2, -2), 4, colors[row]);
            Text(p, r, label, row == 3 ? kMuted : Qt::white, 18, true);
        });
    };
    // Download, install and launch differ only in label and colour family: blue, orange and green.
    action(QStringLiteral("MainWnd/download_btn.png"), QStringLiteral("下载"), kAccent, kAccentHot, kAccentPushed);
    action(QStringLiteral("MainWnd/install_btn.png"), QStringLiteral("安装"), kOrange, kOrangeHot, kOrangePushed);
    action(QStringLiteral("MainWnd/startup_btn.png"), QStringLiteral("启动"), kGreen, kGreenHot, kGreenPushed);
    // Pause (rows 0–2) and resume (rows 3–5).
    Rows(QStringLiteral("MainWnd/downopt_btn.png"), 45, 20, 6, [](QPainter& p, const QRectF& r, int row) {
        // Six 20-row bands make 120; row modulo 3 picks normal, hot or pushed for both icons.
        const QColor colors[3] = {kGray, kGrayHot, kGrayPushed};
        RoundFill(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 3, colors[row % 3]);
        p.setPen(Qt::NoPen);
        p.setBrush(kText);
        // Rows 0 to 2 carry two pause bars, rows 3 to 5 a play triangle.
        if (row < 3) {
            p.drawRect(QRectF(r.left() + 18, r.top() + 5, 3, 10));
            p.drawRect(QRectF(r.left() + 24, r.top() + 5, 3, 10));
        } else {
            QPolygonF play;
            play << QPointF(r.left() + 18, r.top() + 5) << QPointF(r.left() + 28, r.top() + 10) << QPointF(r.left() + 18, r.top() + 15);
            p.drawPolygon(play);
        }
    });
    // Three 29-row states make the 87 rows the test asks for.
    Rows(QStringLiteral("MainWnd/select_btn.png"), 68, 29, 3, [](QPainter& p, const QRectF& r, int row) {
        const QColor colors[3] = {kGray, kGrayHot, kGrayPushed};
        RoundFill(p, r.adjusted(1, 1, -1, -1), 3, colors[row]);
        // The label's rectangle gives up its right 14 pixels so the arrow drawn next does not
        // overlap it.
        Text(p, r.adjusted(0, 0, -14, 0), QStringLiteral("菜单"), kText, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(kText);
        QPolygonF arrow;
        arrow << QPointF(r.right() - 18, r.top() + 12) << QPointF(r.right() - 10, r.top() + 12) << QPointF(r.right() - 14, r.top() + 17);
        p.drawPolygon(arrow);
    });
    // A 12-pixel clock face: a ring with hands pointing up and to the right.
    Draw(QStringLiteral("MainWnd/recently_btn.png"), 12, 12, [](QPainter& p) {
        p.setPen(QPen(kMuted, 1.2));
        p.drawEllipse(QRectF(0.6, 0.6, 10.8, 10.8));
        p.drawLine(QPointF(6, 6), QPointF(6, 3));
        p.drawLine(QPointF(6, 6), QPointF(8.5, 7.5));
    });
    // Flat 200 by 3 bars: ground in the pushed grey, running in blue, stopped in orange.
    Draw(QStringLiteral("MainWnd/progressbk_bg.png"), 200, 3, [](QPainter& p) { p.fillRect(0, 0, 200, 3, kGrayPushed); });
    Draw(QStringLiteral("MainWnd/progressstart_bg.png"), 200, 3, [](QPainter& p) { p.fillRect(0, 0, 200, 3, kAccent); });
    Draw(QStringLiteral("MainWnd/progressstop_bg.png"), 200, 3, [](QPainter& p) { p.fillRect(0, 0, 200, 3, kOrange); });
    // Edit frames: normal, focused and error bands of 40 rows.
    // Normal, focused and error frames; the error frame is a 3-pixel band, of
    // which the add-installed-game dialog cuts the inner two (from 2,82).
    Rows(QStringLiteral("MainWnd/editmygame.png"), 58, 40, 3, [](QPainter& p, const QRectF& r, int row) {
        const QColor border[3] = {kBorder, kAccent, kRed};
        // Row 2 returns early so the normal frame below is not drawn over its red band.
        if (row == 2) {
            // A panel-coloured rectangle inset 3 more pixels on each side covers the red fill,
            // leaving only a red ring.
            RoundFill(p, r.adjusted(1, 1, -1, -1), 5, kRed, kRed);
            RoundFill(p, r.adjusted(4, 4, -4, -4), 3, kPanel, kPanel);
            return;
        }
        RoundFill(p, r.adjusted(1, 1, -1, -1), 4, kPanel, border[row]);
    });
    // Two 28-row states; row 1, the focused one, takes the accent border.
    Rows(QStringLiteral("MainWnd/CDKEY_Edit.png"), 60, 28, 2, [](QPainter& p, const QRectF& r, int row) {
        RoundFill(p, r.adjusted(0, 0, 0, 0), 3, QColor(0x16, 0x1C, 0x1E), row ? kAccent : kBorder);
    });
    // Three 28-row grey states with no text.
    Rows(QStringLiteral("MainWnd/btncopy.png"), 84, 28, 3, [](QPainter& p, const QRectF& r, int row) {
        const QColor colors[3] = {kGray, kGrayHot, kGrayPushed};
        RoundFill(p, r, 3, colors[row]);
    });
    // Dialog buttons (nine-grid, any size): blue and grey, normal / hot / pushed rows of 40.
    Rows(QStringLiteral("MainWnd/btn_blue.png"), 100, 40, 3, [](QPainter& p, const QRectF& r, int row) {
        const QColor colors[3] = {kAccent, kAccentHot, kAccentPushed};
        // This half-pixel inset adds to RoundFill's own, so each row's edge stays a full pixel
        // clear.
        RoundFill(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 4, colors[row]);
    });
    // The blue button's shape in the grey family.
    Rows(QStringLiteral("MainWnd/btn_gray.png"), 100, 40, 3, [](QPainter& p, const QRectF& r, int row) {
        const QColor colors[3] = {kGray, kGrayHot, kGrayPushed};
        RoundFill(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 4, colors[row]);
    });
    // Check box: unchecked, hot, checked, checked hot (21 × 21 each, side by side).
    Draw(QStringLiteral("MainWnd/checkbox.png"), 84, 21, [](QPainter& p) {
        // Four 21-pixel cells across: i of 2 or more is checked, filled with the accent and
        // ticked; odd i takes the hot border.
        for (int i = 0; i < 4; ++i) {
            const QRectF r(i * 21 + 2.5, 2.5, 16, 16);
            RoundFill(p, r, 3, i >= 2 ? kAccent : kPanel, (i % 2) ? kAccentHot : kMuted);
            if (i >= 2) {
                p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPolygonF tick;
                tick << QPointF(i * 21 + 6, 11) << QPointF(i * 21 + 9.5, 14.5) << QPointF(i * 21 + 15, 7.5);
                p.drawPolyline(tick);
            }
        }
    });
}

// Draws the updater's pictures.
void DrawUpdateClient() {
    Draw(QStringLiteral("UpdateClient/cancelbk.png"), 460, 240, [](QPainter& p) {
        // A no-op like the launch band above, so the 30-pixel margin around the 400 by 180 panel
        // stays clear.
        p.fillRect(0, 0, 460, 240, Qt::transparent);
        RoundFill(p, QRectF(30, 30, 400, 180), 4, kWindow, kBorder);
    });
    Draw(QStringLiteral("UpdateClient/progressflag.png"), 28, 39, [](QPainter& p) {
        QPainterPath tag;
        tag.setFillRule(Qt::WindingFill);
        tag.addRoundedRect(QRectF(1, 1, 26, 26), 4, 4);
        // The point is a separate subpath; winding fill plus simplified merges it with the square
        // into one shape reaching y 37.
        tag.moveTo(9, 27);
        tag.lineTo(14, 37);
        tag.lineTo(19, 27);
        p.fillPath(tag.simplified(), kAccent);
    });
    // The running bar and its ground are both 400 wide, 3 and 5 rows tall.
    Draw(QStringLiteral("UpdateClient/updateprogress.png"), 400, 3, [](QPainter& p) { p.fillRect(0, 0, 400, 3, kAccent); });
    Draw(QStringLiteral("UpdateClient/updateprogressbk.png"), 400, 5, [](QPainter& p) {
        RoundFill(p, QRectF(0, 0, 400, 5), 2, kGrayPushed);
    });
}

// Draws the settings window's pictures.
void DrawSettingWnd() {
    // Section tab highlight: the settings window cuts 1,62,139,88 from it.
    Draw(QStringLiteral("SettingWnd/btnnavigate.png"), 140, 90, [](QPainter& p) {
        // Only the cut part, 138 by 26, is painted, with a 3-pixel accent bar down its left edge;
        // the rest stays clear.
        p.fillRect(QRectF(1, 62, 138, 26), QColor(255, 255, 255, 18));
        p.fillRect(QRectF(1, 62, 3, 26), kAccent);
    });
    // The four scroll pictures share one 6-pixel rounded bar on an 8 by 40 canvas; base and normal
    // use the same grey, hover and pushed lighter ones.
    Draw(QStringLiteral("SettingWnd/scrollbasebk.png"), 8, 40, [](QPainter& p) { RoundFill(p, QRectF(1, 0, 6, 40), 3, kGray); });
    Draw(QStringLiteral("SettingWnd/scrollnormal.png"), 8, 40, [](QPainter& p) { RoundFill(p, QRectF(1, 0, 6, 40), 3, kGray); });
    Draw(QStringLiteral("SettingWnd/scrollhover.png"), 8, 40, [](QPainter& p) { RoundFill(p, QRectF(1, 0, 6, 40), 3, kGrayHot); });
    Draw(QStringLiteral("SettingWnd/scrollpushed.png"), 8, 40, [](QPainter& p) { RoundFill(p, QRectF(1, 0, 6, 40), 3, kMuted); });
    // The update-check window: a panel inside the 30-pixel shadow margin, with its title strip.
    Draw(QStringLiteral("SettingWnd/弹窗.png"), 510, 360, [](QPainter& p) {
        // The panel runs 30.5 to 479.5 across and 30.5 to 329.5 down, leaving the 30-pixel margin
        // clear on every side of 510 by 360.
        RoundFill(p, QRectF(30.5, 30.5, 449, 299), 4, kWindow, kBorder);
        // The 39-row title strip sits half a pixel inside the panel's border line.
        TitleStrip(p, QRectF(31, 31, 448, 39), QRectF(31, 50, 448, 20));
    });
}

// The tray: its online and offline icons, the toast and reminder backgrounds,
// the toast's strip of five 30 × 30 icons and the reminder's 16 × 16 logo.
void DrawTray() {
    // A rounded square with corners of 22 percent of its width and a bold white T 70 percent of
    // its height; at 30 pixels, corners of 6.6 and a 21-pixel font.
    auto logo = [](QPainter& p, const QRectF& r, const QColor& fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, r.width() * 0.22, r.width() * 0.22);
        Text(p, r, QStringLiteral("T"), Qt::white, static_cast<int>(r.height() * 0.7), true);
    };
    // Online and offline icons differ only in the square's colour.
    Draw(QStringLiteral("MainWnd/tray_online.png"), 32, 32, [&](QPainter& p) { logo(p, QRectF(1, 1, 30, 30), kAccent); });
    Draw(QStringLiteral("MainWnd/tray_offline.png"), 32, 32, [&](QPainter& p) { logo(p, QRectF(1, 1, 30, 30), kGray); });
    // At 16 pixels the letter's font is 11 pixels, 11.2 truncated.
    Draw(QStringLiteral("MainWnd/彩色16.png"), 16, 16, [&](QPainter& p) { logo(p, QRectF(0, 0, 16, 16), kAccent); });
    // Toast background: a bordered panel with no title strip.
    Draw(QStringLiteral("MainWnd/右下角消息弹窗2.png"), 300, 90, [](QPainter& p) {
        RoundFill(p, QRectF(0, 0, 300, 90), 4, kWindow, kBorder);
    });
    // Reminder background with a 50-row title strip; the squared part starts at 25, so only its
    // top corners are round.
    Draw(QStringLiteral("MainWnd/右下角弹窗.png"), 350, 250, [](QPainter& p) {
        RoundFill(p, QRectF(0, 0, 350, 250), 4, kWindow, kBorder);
        TitleStrip(p, QRectF(0.5, 0.5, 349, 50), QRectF(0.5, 25, 349, 26));
    });
    // Toast icons: information, finished download, warning, error, offline.
    Draw(QStringLiteral("MainWnd/弹窗图标（宽高30）.png"), 30, 150, [](QPainter& p) {
        // Five 30-row icons stacked make 150 rows, each a 26-pixel disc with a white glyph.
        const QColor colors[5] = {kAccent, kGreen, kOrange, kRed, kGray};
        const char* glyphs[5] = {"i", "\xE2\x86\x93", "!", "\xC3\x97", "-"};
        // Each glyph string is taken as UTF-8 before drawing.
        for (int i = 0; i < 5; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors[i]);
            p.drawEllipse(QRectF(2, i * 30 + 2, 26, 26));
            Text(p, QRectF(0, i * 30, 30, 30), QString::fromUtf8(glyphs[i]), Qt::white, 16, true);
        }
    });
}

// Draws the shared res pictures, the login progress in two forms and the login banner.
void DrawRes() {
    // The program's icon (resource 107): the window icon and the fallback icon
    // of game shortcuts.
    Draw(QStringLiteral("res/107.png"), 64, 64, [](QPainter& p) {
        // A 60-pixel accent square with 14-pixel corners inside the 64-pixel canvas.
        RoundFill(p, QRectF(2, 2, 60, 60), 14, kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(16, 16, 32, 8));   // the T's bar
        p.drawRect(QRectF(28, 16, 8, 32));   // its stem
    });
    // Scroll thumbs (three states of 9 × 50) and arrow buttons (three states of 9 × 9, up row then down row).
    Draw(QStringLiteral("res/newscrollbar.png"), 27, 50, [](QPainter& p) {
        const QColor colors[3] = {kGray, kGrayHot, kMuted};
        // Three 9-pixel columns, one per state, each a 7 by 50 thumb.
        for (int i = 0; i < 3; ++i) RoundFill(p, QRectF(i * 9 + 1, 0, 7, 50), 3, colors[i]);
    });
    // Two 9-row bands across three 9-pixel columns: up triangles at y 2 to 7, down triangles at y
    // 11 to 16.
    Draw(QStringLiteral("res/newscrollbutton.png"), 27, 18, [](QPainter& p) {
        const QColor colors[3] = {kGray, kGrayHot, kMuted};
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            p.setBrush(colors[i]);
            QPolygonF up, down;
            up << QPointF(i * 9 + 1, 7) << QPointF(i * 9 + 4.5, 2) << QPointF(i * 9 + 8, 7);
            down << QPointF(i * 9 + 1, 11) << QPointF(i * 9 + 4.5, 16) << QPointF(i * 9 + 8, 11);
            p.drawPolygon(up);
            p.drawPolygon(down);
        }
    });
    // Captcha field: normal, focused, error and spare bands of 42 rows.
    Rows(QStringLiteral("res/verifyedit.png"), 145, 42, 4, [](QPainter& p, const QRectF& r, int row) {
        // Four 42-row bands make 168 rows, above the 126 the test asks for.
        const QColor border[4] = {kBorder, kAccent, kRed, kBorder};
        RoundFill(p, r.adjusted(1, 1, -1, -1), 4, kPanel, border[row]);
    });
    // Login progress: twelve 34 × 34 frames of a turning dot ring.
    auto ring = [](QPainter& p, qreal cx, qreal cy, qreal radius, qreal dot, int step, const QColor& c) {
        p.setPen(Qt::NoPen);
        // Twelve dots at 30-degree steps from the top, going clockwise as k grows since x uses
        // sine and y minus cosine.
        for (int k = 0; k < 12; ++k) {
            // age counts the steps since dot k was the head, the +12 keeping the modulo
            // non-negative; at step 3, dot 3 has age 0 and alpha 1, dot 2 age 1 and alpha about
            // 0.89, dot 4 age 11.
            const int age = (step - k + 12) % 12;
            QColor col = c;
            // The fade reaches the 0.15 floor from age 8 on, so the tail never vanishes.
            col.setAlphaF(qMax(0.15, 1.0 - age / 9.0));
            p.setBrush(col);
            const qreal a = k * M_PI / 6.0;
            p.drawEllipse(QPointF(cx + radius * std::sin(a), cy - radius * std::cos(a)), dot, dot);
        }
    };
    // Twelve frames side by side, ring i centred at i times 34 plus 17, make the 408 by 34 strip.
    Draw(QStringLiteral("res/progress.png"), 408, 34, [&](QPainter& p) {
        for (int i = 0; i < 12; ++i) ring(p, i * 34 + 17, 17, 12, 2.4, i, kAccent);
    });
    // The same spinner as an animated picture for the GIF control.
    GifWriter gif(48, 48, 8);
    // The same ring, larger, on 48-pixel frames added in order, so frame i has its head at dot i.
    for (int i = 0; i < 12; ++i) {
        QImage frame(48, 48, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        ring(p, 24, 24, 17, 3.4, i, kAccent);
        p.end();
        gif.AddFrame(frame);
    }
    // The animated picture is saved through GifWriter instead of Save, so its failure is reported
    // and counted here the same way.
    if (!gif.Save(g_out + QStringLiteral("/res/ybq.gif"))) {
        std::fprintf(stderr, "DrawSkin: cannot write res/ybq.gif\n");
        ++g_failures;
    }
    // Login banner.
    Draw(QStringLiteral("LoginWnd/banner.png"), 350, 110, [](QPainter& p) {
        // Diagonal gradient over the whole 350 by 110 banner, from the pushed accent to a dark
        // blue.
        QLinearGradient g(0, 0, 350, 110);
        g.setColorAt(0, kAccentPushed);
        g.setColorAt(1, QColor(0x1B, 0x3A, 0x5C));
        p.fillRect(0, 0, 350, 110, g);
        Text(p, QRectF(0, 0, 350, 110), QStringLiteral("托瓦伦"), Qt::white, 34, true);
    });
}

}  // namespace

// Writes every picture into the folder given as the first argument; exits 2 without one, 1 if any
// picture could not be written, 0 otherwise.
int main(int argc, char** argv) {
    // Set before the application object is built, so Qt can render with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: DrawSkin <output folder>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    // The res folder is made before drawing begins, because the animated picture's path goes
    // straight to GifWriter and never through Save's mkpath.
    QDir().mkpath(g_out + QStringLiteral("/res"));
    DrawMainWnd();
    DrawUpdateClient();
    DrawSettingWnd();
    DrawTray();
    DrawRes();
    // Any failed write makes the exit code 1, so a caller can tell the skin is incomplete.
    return g_failures == 0 ? 0 : 1;
}
