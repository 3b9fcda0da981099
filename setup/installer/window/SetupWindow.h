#pragma once
// The installer's window: one frameless window that holds the shadowed
// background and the dialog on it. The user picks the software and the game
// folder (or confirms an upgrade), the window checks the disk space, closes a
// running client and starts the install work on a worker thread, shows its
// progress and the release notes, and ends when the client was started; a
// failed step shows its text in the message box and brings the folders back.
//
// Thread contract: everything here runs on the user-interface thread but the
// worker (m_worker), which reads only its own copy of the request and posts its
// progress and its outcome back to this object's thread.
#include "InstallWork.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QSystemTrayIcon;
class QTimer;

namespace installer {

class SkinImageButton;

struct SetupWindowOptions {
    std::string self;       // the installer file (program + payload + archiver + footer)
    std::string tempRoot;   // the last place for the parts' private folder (PartsRoots)
    std::string version;    // this installer's version
    std::string publisher;  // Publisher
    bool launch = true;     // start the client when installed
    int pauseMs = 100;
    // The folder picker (a seam for the tests): the picked folder, empty when
    // the user cancelled. Unset: the system's folder dialog.
    std::function<QString(QWidget* owner, const QString& title, const QString& start)> pickFolder;
    // The message box (a seam for the tests): 1 for OK, 0 otherwise. Unset: SetupMessageBox.
    std::function<int(int type, const QString& text, unsigned flags)> ask;
};

class SetupWindow : public QWidget {
    Q_OBJECT
public:
    enum class View { Choosing, Installing, Finished, Ended };
    // Command ids of the dialog's buttons.
    enum CommandId { Close = 1001, StartFresh = 1002, BrowseSoftware = 1003, BrowseGame = 1004, StartUpgrade = 1005 };

    static constexpr const char* kTitle = "58217托瓦伦";
    static constexpr const char* kNoSoftwareSpace = "软件安装路径的磁盘空间不足,请确认后输入正确的安装路径！";
    static constexpr const char* kNoGameSpace = "游戏安装路径的磁盘空间检查出错,请确认后输入正确的安装路径！";
    static constexpr const char* kDoNotQuit = "安装托瓦伦过程中，请不要退出！";
    static constexpr const char* kTooOld = "即将安装的版本过低，是否继续安装？";
    static constexpr const char* kSameVersion = "即将安装的版本已为最新版本，是否覆盖安装？";

    explicit SetupWindow(SetupWindowOptions options, QWidget* parent = nullptr);
    // Joins a running worker (after stopping its archiver).
    ~SetupWindow() override;

    // Reads the earlier installation, asks about a downgrade or a reinstall,
    // proposes the folders and, where an earlier installation allows it, starts
    // at once. False when the user declined (the installer ends).
    bool Initialise();

    View view() const { return m_view; }
    int versionState() const { return m_versionState; }
    int progress() const { return m_progress; }
    QString softwareFolder() const;
    QString gameFolder() const;
    QString errorText() const;
    bool errorShown() const;
    const QString& freeSpaceText() const { return m_freeSpace; }
    SkinImageButton* button(CommandId id) const;
    // Runs a command as its button would.
    void Command(int id);

signals:
    // The installer ends (the cancel path): the client was started, the user
    // closed it, or declined.
    void ended();
    // The worker's outcome (after the view changed).
    void installDone(bool ok, const QString& failureText);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int Ask(int type, const QString& text, unsigned flags);
    QString PickFolder(const QString& start);
    void Browse(bool software);
    void ShowError(const QString& text);
    void ShowPathControls(bool shown);
    void UpdateFreeSpace();
    bool Start();
    void Reset();
    void RaiseProgress(int atLeast);
    void WorkDone(const InstallOutcome& outcome);
    void End();
    void ShowAbout();
    void StopWorker();

    SetupWindowOptions m_options;
    View m_view = View::Choosing;
    bool m_upgrade = false;   // an earlier installation was found
    int m_versionState = 3;   // VersionState: 0 older, 1 newer, 2 same, 3 none
    int m_progress = 0;
    bool m_pathsShown = true;
    QString m_freeSpace;
    std::string m_packageName;

    SkinImageButton* m_close = nullptr;
    SkinImageButton* m_start = nullptr;
    SkinImageButton* m_upgradeButton = nullptr;
    SkinImageButton* m_browseSoftware = nullptr;
    SkinImageButton* m_browseGame = nullptr;
    QLineEdit* m_softwareEdit = nullptr;
    QLineEdit* m_gameEdit = nullptr;
    QLabel* m_softwareLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_gameLabel = nullptr;
    QLabel* m_adviceLabel = nullptr;
    QLabel* m_error = nullptr;
    QTimer* m_timer = nullptr;
    QSystemTrayIcon* m_tray = nullptr;  // only its tip; none where the desktop has no tray

    std::thread m_worker;            // the install work; joined when done or on destruction
    std::thread m_statistics;        // the statistics record (at most its 30 s time-out); joined on destruction
    std::atomic<bool> m_stop{false};  // set to stop the worker's archiver
};

}  // namespace installer
