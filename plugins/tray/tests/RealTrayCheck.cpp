// The real tray: on a virtual X display with a tray host (run-with-tray.sh
// starts Xvfb and trayer), the tray service's icon is placed by the host, and
// its tip and balloon are shown. Skipped when the machine has no such display.
#include "ITrayIcon.h"
#include "PluginHarness.h"
#include "TestSkin.h"
#include "TrayIcon.h"
#include "TrayManager.h"

#include <QApplication>
#include <QImage>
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

}  // namespace
