/*
 * Provides the fake tray, which logs each request by name in calls and keeps the last icon, tip
 * and balloon for tests to read back. Also provides the colour check that sorts icons into kinds,
 * and the fixture's setup, teardown and picture saving. SetUp starts the tray manager on a new
 * fake, keeping a raw pointer to it while the manager owns it. TearDown shuts the manager down
 * before closing leftover windows and resetting the test hooks.
 */
#include "TrayTestSupport.h"

#include "TipsWnd.h"
#include "TrayManager.h"
#include "TestSkin.h"
#include "util/StringEncoding.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>

namespace traytest {

int FakeTray::Add(const QIcon& i) {
    calls.push_back("Add");
    // A refusing shell still logs the attempt but keeps shown false and the old icon, and returns
    // 0 as failure.
    if (refuse) return 0;
    icon = i;
    shown = true;
    return 1;
}
void FakeTray::Remove() {
    calls.push_back("Remove");
    // Only shown changes; the icon and tip keep their last values.
    shown = false;
}
int FakeTray::SetIcon(const QIcon& i) {
    calls.push_back("SetIcon");
    icon = i;
    return 1;
}
int FakeTray::SetToolTip(const QString& t) {
    calls.push_back("SetToolTip");
    tip = t;
    return 1;
}
int FakeTray::ShowMessage(const QString& title, const QString& text, int flags, int timeoutMs) {
    calls.push_back("ShowMessage:" + std::to_string(flags) + ":" + std::to_string(timeoutMs));
    balloonTitle = title;
    balloonText = text;
    return 1;
}

std::string IconKind(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage();
    if (image.isNull()) return "other";
    // A pixel of the badge beside its letter.
    const QColor c = image.pixelColor(4, 16);
    // A clear sample pixel means "blank" only if every pixel is clear; any drawn pixel elsewhere
    // makes it "other".
    if (c.alpha() == 0) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() != 0) return "other";
        return "blank";
    }
    // Strong blue with little red reads as online. Red equal to green, or red within 0x20 of blue,
    // reads as offline.
    if (c.blue() > 0xC0 && c.red() < 0x60) return "online";
    if (c.red() == c.green() || std::abs(c.red() - c.blue()) < 0x20) return "offline";
    return "other";
}

void TrayFixture::SetUp() {
    // A harness that failed to start stops the test before the tray starts.
    ASSERT_EQ(harness.error(), "");
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString::FromUtf8(plugintest::BinDir() + "/skin/"));
    ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(L"TVR.ui"));
    auto fake = std::make_unique<FakeTray>();
    tray = fake.get();
    // The pointer is taken before the move hands the fake to the manager.
    CTrayManager::Startup(harness.core(), std::move(fake));
}

void TrayFixture::TearDown() {
    // Shutdown comes first, then leftover windows and hooks are cleared, and the pump lets the
    // destroyed windows finish.
    CTrayManager::Shutdown();
    CloseAll(L"TipsWnd");
    CloseAll(L"MenuWnd");
    CTipsWnd::SetTimerStarterForTest({});
    DuiLib::SetCursorPosForTest(nullptr);
    DuiLib::SetScreenForTest(nullptr, nullptr);
    kittest::Pump(20);
}

void TrayFixture::CloseAll(const wchar_t* cls) {
    while (DuiLib::HWND h = FindWnd(cls)) DuiLib::DestroyWindow(h);
}

std::string TrayFixture::GrabFolder() {
    const char* dir = std::getenv("TVR_GRAB_DIR");
    // TVR_GRAB_DIR wins; otherwise a tvr-grabs folder under the system temp directory is used,
    // created on each call if it is missing.
    const std::string folder = dir ? dir : (std::filesystem::temp_directory_path() / "tvr-grabs").string();
    std::filesystem::create_directories(folder);
    return folder;
}

void TrayFixture::Grab(DuiLib::HWND h, const std::string& name) {
    const std::string file = GrabFolder() + "/tray-" + name + ".png";
    // A failed save is a non-fatal expectation naming the file, so the test goes on.
    EXPECT_TRUE(DuiLib::PrintWindowToFile(h, Util::StringEncoding::fromUtf8(file).c_str(), true)) << file;
}

}  // namespace traytest
