// The installer's window offscreen, driven through its folder-picker and
// message-box seams: choosing folders and installing into the sandbox HOME, a
// failing step showing its text and bringing the folders back, the version
// states of an earlier installation, and closing while the work runs. The
// choosing and installing views are grabbed to PNG.
#include "InstallRules.h"
#include "InstallerTree.h"
#include "Payload.h"
#include "SetupSandbox.h"
#include "SetupPictures.h"
#include "SetupWindow.h"
#include "SilentInstall.h"
#include "SkinImageButton.h"
#include "process/InstanceChannelClient.h"
#include "registry/RegistryStore.h"
#include "setup/SetupNames.h"
#include "util/StringEncoding.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace fs = std::filesystem;
using installer::SetupWindow;
using setuptest::ReadFile;
using setuptest::WriteFile;

namespace {

struct Asked {
    int type;
    QString text;
    unsigned flags;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path home = setuptest::Home();
        // Every test starts without the install, pick and payload folders or the config and
        // downloads an earlier test may have left under HOME.
        for (const char* leftover : {".local/opt", "Games", "picked", "tree", "Downloads", ".config"})
            fs::remove_all(home / leftover);
        fs::create_directories(home / "tmp");
        setuptest::WriteClientTree(home / "tree");
        // ASSERT_NO_FATAL_FAILURE ends SetUp when packing fails, because every test needs
        // m_installer.
        ASSERT_NO_FATAL_FAILURE(setuptest::PackDownloadedInstaller(home / "tree", &m_installer));
        options.self = m_installer.string();
        options.tempRoot = (home / "tmp").string();
        // The recorded versions in AnEarlierInstallationDecidesTheStart are compared with this
        // exact value, so changing it changes which rows are downgrades, reinstalls or upgrades.
        options.version = "2.1.0.3204";
        options.publisher = "Test Publisher";
        options.launch = false;
        options.pauseMs = 0;
        // Each call hands out the next queued folder in order and also checks the dialog title;
        // with the queue empty it returns an empty string, which the window treats as a cancelled
        // pick that keeps the current folder.
        options.pickFolder = [this](QWidget*, const QString& title, const QString&) {
            EXPECT_EQ(title, QStringLiteral("选择一个目录"));
            if (m_picks.empty())
                return QString();
            const QString next = m_picks.front();
            m_picks.erase(m_picks.begin());
            return next;
        };
        // Every question is recorded and answered with m_answer, so a test sets m_answer before
        // the action that asks.
        options.ask = [this](int type, const QString& text, unsigned flags) {
            m_asked.push_back({type, text, flags});
            return m_answer;
        };
    }
    // ASSERT_TRUE here returns only from Grab, so a failed save fails the test but the test body
    // goes on.
    static void Grab(SetupWindow& window, const char* name) {
        fs::create_directories(GRAB_DIR);
        ASSERT_TRUE(window.grab().save(QString(GRAB_DIR "/") + name));
    }
    // Reads one value of the uninstall key under LocalMachine as UTF-8; tests expect an empty
    // result where nothing was installed.
    static std::string Value(const wchar_t* name) {
        std::wstring text;
        Platform::RegistryStore().ReadString(Platform::RegistryRoot::LocalMachine, setup::kUninstallKey, name, &text);
        return Util::StringEncoding::toUtf8(text);
    }
    // The install path is always written but the version only when non-empty, so the "" row of the
    // cases table leaves a record with no VersionNum.
    static void Record(const std::string& installPath, const std::string& version) {
        Platform::RegistryStore store;
        const auto root = Platform::RegistryRoot::LocalMachine;
        store.WriteString(root, setup::kUninstallKey, setup::kInstallPathValue, Util::StringEncoding::fromUtf8(installPath));
        if (!version.empty())
            store.WriteString(root, setup::kUninstallKey, setup::kVersionNumValue, Util::StringEncoding::fromUtf8(version));
    }
    // Waits for the worker's outcome.
    static bool WaitDone(SetupWindow& window, QSignalSpy& done) {
        // count() is checked first because installDone may already have fired; QSignalSpy::wait
        // only waits for a new emission and would then time out after 20 s.
        return done.count() > 0 || done.wait(20000);
    }

    fs::path m_installer;
    installer::SetupWindowOptions options;
    // Folders handed out by pickFolder, front first.
    std::vector<QString> m_picks;
    std::vector<Asked> m_asked;
    // Returned by the ask seam: the cases table and the closing tests use 1 to confirm and 0 to
    // decline.
    int m_answer = 1;
};

TEST_F(Window, ChoosesFoldersInstallsAndEnds) {
    SetupWindow window(options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.Initialise());
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
    // 3 is also what AnOlderFolderThatIsNotOursIsNoUpgrade expects, where a fresh installation is
    // offered; here nothing is recorded at all.
    EXPECT_EQ(window.versionState(), 3);
    EXPECT_EQ(window.softwareFolder().toStdString(), (setuptest::Home() / ".local/opt/Tolvaren").string());
    EXPECT_EQ(window.gameFolder().toStdString(), (setuptest::Home() / "Games/Tolvaren").string());
    EXPECT_TRUE(window.button(SetupWindow::StartFresh)->isVisible());
    EXPECT_FALSE(window.button(SetupWindow::StartUpgrade)->isVisible());
    EXPECT_EQ(window.button(SetupWindow::Close)->tipText(), QStringLiteral("关闭"));
    EXPECT_TRUE(window.freeSpaceText().startsWith(QStringLiteral("可用空间：")));
    Grab(window, "choosing.png");

    // A folder with and without its closing "/" gives the same result; a
    // cancelled pick keeps what was there.
    const fs::path picked = setuptest::Home() / "picked" / "with blank";
    fs::create_directories(picked);
    m_picks = {QString::fromStdString(picked.string() + "/"), QString::fromStdString(picked.string())};
    // One pick arrives through a real mouse click and one through Command, so both routes reach
    // the picker.
    QTest::mouseClick(window.button(SetupWindow::BrowseSoftware), Qt::LeftButton);
    window.Command(SetupWindow::BrowseGame);
    EXPECT_EQ(window.softwareFolder().toStdString(), (picked / "Tolvaren").string());
    EXPECT_EQ(window.gameFolder().toStdString(), (picked / "tvrgame").string());
    // The queue is empty now, so this pick is cancelled and the software folder keeps
    // picked/Tolvaren.
    window.Command(SetupWindow::BrowseSoftware);
    EXPECT_EQ(window.softwareFolder().toStdString(), (picked / "Tolvaren").string());

    // The spies exist before the start click, so an early emission from the worker is not missed.
    QSignalSpy done(&window, &SetupWindow::installDone);
    QSignalSpy ended(&window, &SetupWindow::ended);
    QTest::mouseClick(window.button(SetupWindow::StartFresh), Qt::LeftButton);
    // The view switches to Installing as soon as the click is handled, before the worker is done.
    EXPECT_EQ(window.view(), SetupWindow::View::Installing);
    EXPECT_FALSE(window.button(SetupWindow::BrowseSoftware)->isVisible());
    Grab(window, "installing.png");
    ASSERT_TRUE(WaitDone(window, done));
    // The first signal argument is the success flag and the second the failure text, which is
    // printed if the flag is false.
    EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(window.view(), SetupWindow::View::Ended);
    EXPECT_EQ(window.progress(), 100);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(ReadFile(picked / "Tolvaren" / "bin" / "TVR"), ReadFile(FAKE_TVR_PATH));
    EXPECT_TRUE(fs::is_directory(picked / "tvrgame"));
    // The record holds the client program's path, not the software folder.
    EXPECT_EQ(Value(setup::kInstallPathValue), (picked / "Tolvaren" / "bin" / "TVR").string());
    EXPECT_EQ(Value(L"FID"), "abc");
    // HOME/tmp is options.tempRoot; after the run nothing may remain in it.
    EXPECT_TRUE(fs::is_empty(setuptest::Home() / "tmp"));  // the private folder is gone
}

TEST_F(Window, AFailingStepShowsItsTextAndBringsTheFoldersBack) {
    // A damaged payload: the installer says it is damaged (a new download
    // helps, not a later try), nothing installed.
    std::string bytes = ReadFile(m_installer);
    // Flips one byte 100 bytes past the size of the bare setup program, which lands inside the
    // packed payload, so the install step reports a damaged installer.
    bytes[fs::file_size(setuptest::BuildBin() / "tvr_main_setup") + 100] ^= 0x55;
    WriteFile(m_installer, bytes);
    SetupWindow window(options);
    window.show();
    ASSERT_TRUE(window.Initialise());
    QSignalSpy done(&window, &SetupWindow::installDone);
    window.Command(SetupWindow::StartFresh);
    ASSERT_TRUE(WaitDone(window, done));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    // Exactly one question: the fixed damage text from InstallWork, with the type and flags the
    // window passes for it.
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].type, 0);
    EXPECT_EQ(m_asked[0].flags, 0x30u);
    EXPECT_EQ(m_asked[0].text.toStdString(), installer::InstallWork::kDamagedInstaller);
    // After a failed step the window returns to Choosing with the start and browse buttons visible
    // again.
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
    EXPECT_TRUE(window.button(SetupWindow::StartFresh)->isVisible());
    EXPECT_TRUE(window.button(SetupWindow::BrowseGame)->isVisible());
    EXPECT_FALSE(fs::exists(setuptest::Home() / ".local/opt/Tolvaren/bin/TVR"));
    EXPECT_TRUE(Value(setup::kInstallPathValue).empty());

    // A folder on a drive without space: the error line, no start.
    m_picks = {QStringLiteral("/proc")};
    window.Command(SetupWindow::BrowseSoftware);
    window.Command(SetupWindow::StartFresh);
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
    EXPECT_TRUE(window.errorShown());
    EXPECT_EQ(window.errorText(), QString::fromUtf8(SetupWindow::kNoSoftwareSpace));
    Grab(window, "choosing-error.png");
    // Browsing again clears it.
    window.Command(SetupWindow::BrowseGame);
    EXPECT_FALSE(window.errorShown());
}

// The version of an earlier installation against the installer's 2.1.0.3204.
TEST_F(Window, AnEarlierInstallationDecidesTheStart) {
    // The earlier installation's client lies in the default software folder, so an upgrade there
    // keeps the same recorded path.
    const std::string earlier = (setuptest::Home() / ".local/opt/Tolvaren/bin/TVR").string();
    // Per row: recorded version, answer to any question, expected versionState, Initialise result,
    // view after Initialise, and number of questions.
    const struct {
        const char* installed;
        int answer;
        int state;
        bool initialised;
        SetupWindow::View view;
        size_t asked;
    } cases[] = {
        {"2.1.0.3205", 0, 1, false, SetupWindow::View::Ended, 1},      // downgrade declined
        {"2.2.0.0", 0, 1, false, SetupWindow::View::Ended, 1},         // the second part decides
        {"2.1.0.3204", 0, 2, false, SetupWindow::View::Ended, 1},      // reinstall declined
        {"2.1.0.3203", 1, 0, true, SetupWindow::View::Choosing, 0},    // upgrade: waits for its button
        {"", 1, 0, true, SetupWindow::View::Choosing, 0},              // no VersionNum counts as 2.0.2.0
        {"2.1.0.3204", 1, 2, true, SetupWindow::View::Installing, 1},  // reinstall confirmed: starts at once
    };
    for (const auto& c : cases) {
        // Clears the stored registry so each row sees only the record written for it.
        fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren" / "registry");
        Record(earlier, c.installed);
        m_asked.clear();
        m_answer = c.answer;
        // Each row builds a new window that is never shown, so visibility is checked with
        // isVisibleTo, which ignores the hidden top-level.
        SetupWindow window(options);
        QSignalSpy done(&window, &SetupWindow::installDone);
        // Where the question is declined, Initialise returns false and the view is Ended at once.
        EXPECT_EQ(window.Initialise(), c.initialised) << c.installed;
        EXPECT_EQ(window.versionState(), c.state) << c.installed;
        EXPECT_EQ(window.view(), c.view) << c.installed;
        EXPECT_EQ(m_asked.size(), c.asked) << c.installed;
        // Upgrade state: only the upgrade button is shown and browsing is hidden, so the folders
        // stay those of the earlier installation.
        if (c.state == 0) {
            EXPECT_FALSE(window.button(SetupWindow::StartFresh)->isVisibleTo(&window));
            EXPECT_TRUE(window.button(SetupWindow::StartUpgrade)->isVisibleTo(&window));
            EXPECT_FALSE(window.button(SetupWindow::BrowseSoftware)->isVisibleTo(&window));
            // Only the row with a recorded version runs the upgrade; the "" row checks the buttons
            // only.
            if (c.installed[0]) {
                Grab(window, "upgrade.png");
                window.Command(SetupWindow::StartUpgrade);
                EXPECT_EQ(window.view(), SetupWindow::View::Installing);
                EXPECT_FALSE(window.button(SetupWindow::StartUpgrade)->isVisibleTo(&window));
                ASSERT_TRUE(WaitDone(window, done));
                EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
                EXPECT_EQ(Value(setup::kVersionNumValue), "2.1.0.3204");
                EXPECT_EQ(Value(setup::kInstallPathValue), earlier);  // the earlier installation's folders
            }
        }
        // A confirmed reinstall starts the worker inside Initialise; its single question had type
        // 2.
        if (c.view == SetupWindow::View::Installing) {
            EXPECT_EQ(m_asked[0].type, 2);
            ASSERT_TRUE(WaitDone(window, done));
            EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
            EXPECT_EQ(Value(setup::kVersionNumValue), "2.1.0.3204");
        }
    }
}

// An older installation recorded only by install_dir is an upgrade from
// 2.0.2.0 that keeps its folder and waits for the upgrade button.
TEST_F(Window, AnOlderInstallationKnownByInstallDirIsAnUpgrade) {
    // The blank in the name tests paths with spaces; the value is written with a trailing "/"
    // while softwareFolder is expected without it.
    const fs::path old = setuptest::Home() / "old tvr";
    Platform::RegistryStore().WriteString(Platform::RegistryRoot::LocalMachine, setup::kLegacySettingsKey,
                                          setup::kLegacyInstallDirValue, Util::StringEncoding::fromUtf8(old.string() + "/"));
    SetupWindow window(options);
    ASSERT_TRUE(window.Initialise());
    EXPECT_EQ(window.versionState(), 0);
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
    EXPECT_TRUE(window.button(SetupWindow::StartUpgrade)->isVisibleTo(&window));
    EXPECT_EQ(window.softwareFolder().toStdString(), old.string());
    EXPECT_TRUE(m_asked.empty());
}

// An older installer's folder without our marker is not offered as an upgrade
// in place (the install work would refuse it): the window offers a fresh
// installation into the default folder.
TEST_F(Window, AnOlderFolderThatIsNotOursIsNoUpgrade) {
    const fs::path old = setuptest::Home() / "old unmarked tvr";
    // Only a client program, no install marker, so the folder is not treated as one of ours.
    setuptest::WriteFile(old / "bin" / "TVR", "old client");
    Platform::RegistryStore().WriteString(Platform::RegistryRoot::LocalMachine, setup::kLegacySettingsKey,
                                          setup::kLegacyInstallDirValue, Util::StringEncoding::fromUtf8(old.string()));
    SetupWindow window(options);
    ASSERT_TRUE(window.Initialise());
    EXPECT_EQ(window.versionState(), 3);
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
    EXPECT_TRUE(window.button(SetupWindow::StartFresh)->isVisibleTo(&window));
    EXPECT_FALSE(window.button(SetupWindow::StartUpgrade)->isVisibleTo(&window));
    EXPECT_TRUE(window.button(SetupWindow::BrowseSoftware)->isVisibleTo(&window));
    // The software folder falls back to the default instead of the recorded one.
    EXPECT_EQ(window.softwareFolder().toStdString(), installer::DefaultSoftwareFolder());
    EXPECT_TRUE(m_asked.empty());
    Grab(window, "older-folder-not-ours.png");
    // SetUp does not remove this folder, so the test removes it itself.
    fs::remove_all(old);
}

TEST_F(Window, ClosingWhileInstallingAsksFirst) {
    SetupWindow window(options);
    ASSERT_TRUE(window.Initialise());
    QSignalSpy done(&window, &SetupWindow::installDone);
    QSignalSpy ended(&window, &SetupWindow::ended);
    window.Command(SetupWindow::StartFresh);
    ASSERT_EQ(window.view(), SetupWindow::View::Installing);
    // 0 declines the quit question: the view stays Installing and the worker runs to its end.
    m_answer = 0;
    window.Command(SetupWindow::Close);
    EXPECT_EQ(window.view(), SetupWindow::View::Installing);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text, QString::fromUtf8(SetupWindow::kDoNotQuit));
    ASSERT_TRUE(WaitDone(window, done));
    EXPECT_EQ(ended.count(), 1);  // it went on and ended with the client installed
}

// Closing with OK while the archiver hangs stops it: the window ends at once
// and nothing is installed.
TEST_F(Window, ClosingWhileTheArchiverRunsStopsIt) {
    const fs::path hanging = setuptest::Home() / "hanging-archiver";
    // An archiver script that only sleeps for 60 seconds keeps the worker blocked while the close
    // is tested.
    WriteFile(hanging, "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(hanging, fs::perms::owner_all);
    std::string why;
    // Overwrites m_installer from SetUp with a build that uses the sleeping archiver.
    ASSERT_TRUE(installer::PackInstaller((setuptest::BuildBin() / "tvr_main_setup").string(),
                                         (setuptest::Home() / "tree.7z").string(), hanging.string(),
                                         m_installer.string(), &why))
        << why;
    SetupWindow window(options);
    ASSERT_TRUE(window.Initialise());
    QSignalSpy ended(&window, &SetupWindow::ended);
    window.Command(SetupWindow::StartFresh);
    ASSERT_EQ(window.view(), SetupWindow::View::Installing);
    // The worker waits on the archiver while the strip creeps on by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.progress() >= 40; }, 5000));
    EXPECT_EQ(window.view(), SetupWindow::View::Installing);
    Grab(window, "installing-progress.png");
    const auto before = std::chrono::steady_clock::now();
    m_answer = 1;
    window.Command(SetupWindow::Close);
    // The close must return in under 10 s, far below the archiver's 60 s sleep, so it stops the
    // archiver instead of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(window.view(), SetupWindow::View::Ended);
    // No client, no record and no private folder may remain after the stopped run.
    EXPECT_FALSE(fs::exists(setuptest::Home() / ".local/opt/Tolvaren/bin/TVR"));
    EXPECT_TRUE(Value(setup::kInstallPathValue).empty());
    EXPECT_TRUE(fs::is_empty(setuptest::Home() / "tmp"));
}

// The about box comes from the context menu; Enter, Escape and Space neither
// start nor end anything.
TEST_F(Window, ContextMenuShowsTheAboutBoxAndKeysDoNothing) {
    SetupWindow window(options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.Initialise());
    // These keys must neither start the installation nor close the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space})
        QTest::keyClick(&window, key);
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
    EXPECT_TRUE(window.isVisible());

    QString title, text, button;
    // Runs once the context menu is up; it triggers the single action, which opens the about box.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // ASSERT inside a lambda returns only from the lambda, so a missing menu fails without
        // ending the test.
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("关于 58217托瓦伦..."));
        menu->actions()[0]->trigger();
        menu->close();
    });
    // The about box, once it is up.
    std::function<void()> answer = [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!about) {
            QTimer::singleShot(20, answer);
            return;
        }
        title = about->windowTitle();
        // The first QLabel and the first QPushButton found are taken as the box's text and its OK
        // button.
        if (auto* label = about->findChild<QLabel*>())
            text = label->text();
        if (auto* ok = about->findChild<QPushButton*>()) {
            button = ok->text();
            QTest::mouseClick(ok, Qt::LeftButton);
        }
    };
    QTimer::singleShot(20, answer);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), window.mapToGlobal(QPoint(100, 100)));
    // The expectations below rely on sendEvent returning only after the menu and the about box
    // have closed, with the timers firing inside their event loops.
    QApplication::sendEvent(&window, &event);
    EXPECT_EQ(title, QStringLiteral("关于 tvr_setup"));
    EXPECT_EQ(text, QStringLiteral("tvr_setup，1.0 版"));
    EXPECT_EQ(button, QStringLiteral("确定"));
    EXPECT_EQ(window.view(), SetupWindow::View::Choosing);
}

// The installer as a child with its window (offscreen): the per-user channel
// brings it forward, and a second start ends at once with 1.
TEST_F(Window, ASecondStartRaisesTheFirstAndEnds) {
    // The child inherits QT_QPA_PLATFORM set in main, so its window is offscreen too.
    const pid_t first = setuptest::Start(m_installer, {});
    ASSERT_GT(first, 0);
    // The first instance is taken to be up once its per-user channel accepts a message.
    EXPECT_TRUE(setuptest::WaitUntil([] {
        return Platform::InstanceChannelClient::Send("tvr_main_setup", "", 1000) ==
               Platform::InstanceChannelClient::Result::Delivered;
    }));
    const auto before = std::chrono::steady_clock::now();
    // A second start must exit with 1, and quickly.
    EXPECT_EQ(setuptest::Run(m_installer, {}), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    kill(first, SIGTERM);
    setuptest::Wait(first);
    // No start was ever clicked in the first instance, so nothing is installed.
    EXPECT_FALSE(fs::exists(setuptest::Home() / ".local/opt/Tolvaren"));
}

}  // namespace

int main(int argc, char** argv) {
    // The platform must be chosen before QApplication is constructed; a value already in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installer::EnsureSetupPictures();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
