#pragma once
// Shared by the tray tests: a fake tray that records what it is asked, and a
// fixture that starts the tray service on it with the real application core
// and the stand-in main window.
#include "PluginHarness.h"
#include "TrayBackend.h"
#include "duilib/UIlib.h"

#include <QColor>
#include <QIcon>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace traytest {

class FakeTray : public ITrayBackend {
public:
    int Add(const QIcon& icon) override;
    void Remove() override;
    int SetIcon(const QIcon& icon) override;
    int SetToolTip(const QString& tip) override;
    int ShowMessage(const QString& title, const QString& text, int flags, int timeoutMs) override;

    bool refuse = false;  // the shell refuses the icon
    bool shown = false;
    QIcon icon;
    QString tip;
    std::vector<std::string> calls;  // "Add", "SetIcon", "SetToolTip", "ShowMessage:<flags>:<timeout>"
    QString balloonTitle, balloonText;
};

// What an icon shows: "online", "offline", "blank" or "other".
std::string IconKind(const QIcon& icon);

class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The first live window of the kit class, or null.
    static DuiLib::HWND FindWnd(const wchar_t* cls) { return DuiLib::FindWindow(cls, nullptr); }
    static void CloseAll(const wchar_t* cls);
    static std::string GrabFolder();
    static void Grab(DuiLib::HWND h, const std::string& name);

    plugintest::CoreHarness harness;
    FakeTray* tray = nullptr;  // owned by the tray service
};

}  // namespace traytest
