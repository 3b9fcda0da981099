// The real tray: on a virtual X display with a tray host (run-with-tray.sh
// starts Xvfb and trayer), the tray service's icon is placed by the host, and
// its tip and balloon are shown. Skipped when the machine has no such display.
#include "ITrayIcon.h"
#include "PluginHarness.h"
#include "RemindWnd.h"
#include "TestSkin.h"
#include "TrayIcon.h"
#include "TrayManager.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Whether the 120 × 40 pixels in the screen's bottom-right corner hold the colour.
bool CornerHolds(const QColor& colour) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    const QImage corner = screen->grabWindow(0, g.right() - 120, g.bottom() - 40, 120, 40).toImage();
    for (int y = 0; y < corner.height(); ++y)
        for (int x = 0; x < corner.width(); ++x) {
            const QColor c = corner.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
                std::abs(c.blue() - colour.blue()) < 12)
                return true;
        }
    return false;
}

TEST(RealTray, IconIsPlacedAndShowsItsTipAndBalloon) {
    if (qEnvironmentVariableIsSet("TVR_NO_TRAY_HOST")) GTEST_SKIP() << "no Xvfb and trayer on this machine";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(kittest::WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000))
        << "trayer never offered a tray";
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString::FromUtf8(plugintest::BinDir() + "/skin/"));
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui"));
    plugintest::CoreHarness harness;
    ASSERT_EQ(harness.error(), "");
    CTrayManager::Startup(harness.core(), CreateQtTrayBackend());
    CTrayIcon* icon = CTrayManager::Icon();
    ASSERT_TRUE(icon->IsAdded());
    // The host shows it at its place: the bottom-right corner of the screen,
    // where trayer sits, holds the online icon's colour.
    EXPECT_TRUE(kittest::WaitFor([] { return CornerHolds(QColor(0x2F, 0x8F, 0xE3)); }, 10000));

    EXPECT_NE(icon->SetTip(L"托瓦伦 - 在线"), 0);
    EXPECT_NE(icon->SetIconState(2), 0);
    EXPECT_TRUE(kittest::WaitFor([] { return CornerHolds(QColor(0x4A, 0x50, 0x57)); }, 10000)) << "offline icon";
    EXPECT_NE(icon->ShowBalloon(L"下载完成", 5000, L"托瓦伦", 1), 0);
    // Without a notification service Qt shows the balloon as its own window.
    const bool balloon = kittest::WaitFor(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip") return true;
            return false;
        },
        5000);
    EXPECT_TRUE(balloon);
    // The whole virtual screen, tray and balloon, for a look.
    if (const char* dir = std::getenv("TVR_GRAB_DIR")) {
        kittest::Pump(500);  // painted by the host and the display
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/tray-real-screen.png");
    }
    CTrayManager::Shutdown();
}

// A window of the kit that only shows a colour, standing in for the main frame.
class PlainWindow : public DuiLib::CWindowWnd {
protected:
    DuiLib::LPCTSTR GetWindowClassName() const override { return L"PlainFrame"; }
};

// Whether the screen's pixel at p is (near) the colour.
bool PixelIs(QPoint p, const QColor& colour) {
    const QColor c = QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
    return std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
           std::abs(c.blue() - colour.blue()) < 12;
}

// Brought to the front by the kit (as the frame is when the tray icon is
// clicked), the main frame stays below the reminder; on a display without a
// window manager only the kit keeps that order.
TEST(RealTray, TheReminderStaysAboveAFrameBroughtToTheFront) {
    if (qEnvironmentVariableIsSet("TVR_NO_TRAY_HOST")) GTEST_SKIP() << "no Xvfb on this machine";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString::FromUtf8(plugintest::BinDir() + "/skin/"));
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui"));
    plugintest::CoreHarness harness;
    ASSERT_EQ(harness.error(), "");
    CRemindWnd remind(harness.core());
    ASSERT_TRUE(remind.CreateHidden());
    remind.ShowRemind(1, L"服务器维护", L"今晚22:00开始", L"");
    DuiLib::RECT rc{};
    DuiLib::GetWindowRect(remind.GetHWND(), &rc);
    const QPoint inside((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);

    const QColor frameColour(0xFF, 0x00, 0xFF);
    PlainWindow frame;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_NE(frame.Create(nullptr, L"frame", DuiLib::WS_POPUP, 0, screen.x(), screen.y(), screen.width(),
                           screen.height()),
              nullptr);
    QWidget* frameWidget = kittest::Widget(frame.GetHWND());
    QPalette palette = frameWidget->palette();
    palette.setColor(QPalette::Window, frameColour);
    frameWidget->setPalette(palette);
    frameWidget->setAutoFillBackground(true);
    frame.ShowWindow(true, true);
    DuiLib::SetForegroundWindow(frame.GetHWND());
    // The frame is up once it covers the rest of the screen.
    ASSERT_TRUE(kittest::WaitFor([&] { return PixelIs(QPoint(screen.x() + 5, screen.y() + 5), frameColour); }, 10000));
    // Once the display has drawn the reminder again, it shows there.
    EXPECT_TRUE(kittest::WaitFor([&] { return !PixelIs(inside, frameColour); }, 10000)) << "the frame covers the reminder";
    if (const char* dir = std::getenv("TVR_GRAB_DIR"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/tray-real-above-frame.png");
    DuiLib::DestroyWindow(frame.GetHWND());
    DuiLib::DestroyWindow(remind.GetHWND());
}

}  // namespace
