/*
 * Runs the installer window. Initialise reads any earlier installation and decides between upgrade
 * and fresh install and the version state; it may ask for confirmation, then either waits for the
 * user or starts at once. Start checks free space, switches to Installing and runs extraction and
 * InstallWork on m_worker. That thread posts progress and its outcome back to the user-interface
 * thread through queued calls. WorkDone joins the thread and either returns to Choosing or
 * finishes and ends. m_view gates every command, and End stops the worker through the shared
 * m_stop flag.
 */
#include "SetupWindow.h"

#include "EarlierInstallation.h"
#include "InstallRules.h"
#include "Payload.h"
#include "SetupMessageBox.h"
#include "SetupPictures.h"
#include "SilentInstall.h"
#include "SkinImageButton.h"
#include "setup/InstalledFiles.h"
#include "setup/ProcessCloser.h"
#include "setup/SetupLog.h"
#include "setup/SetupNames.h"
#include "util/StringEncoding.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>

namespace installer {

namespace {

constexpr const char* kReleaseNotes =
    "【新增功能】\n"
    "界面优化：优化部分弹窗及本地游戏添加完成的界面展示，给您更舒适的使用体验；\n"
    "厂商专区：一网打尽相同厂商所有游戏，找游戏更简单；\n"
    "Bug修复： 修复了优惠劵时间的显示bug，给您提供更精准的优惠信息；\n"
    "异地登录验证：全方位保障您的账号安全。";

// Kind 3 selects the icon cell at y 90 of picture 153.
constexpr unsigned kWarningFlags = 0x30;  // icon kind 3
const QColor kGrey(0xB5, 0xB5, 0xB5);

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The transparent background lets the painted dialog picture show behind the text.
QLabel* MakeLabel(const QString& text, int pixelSize, const QColor& colour, const QRect& place, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(SetupFont(pixelSize));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    label->setGeometry(place);
    return label;
}

// The edits are read-only and disabled, so the folders change only through Browse. The style sheet
// sets the colours even in the disabled state.
QLineEdit* MakeEdit(const QRect& place, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setEnabled(false);
    edit->setFrame(false);
    edit->setFont(SetupFont(14));
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #2D271E; color: #00A0E9; border: none; }"));
    edit->setGeometry(place);
    return edit;
}

}  // namespace

SetupWindow::SetupWindow(SetupWindowOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    EnsureSetupPictures();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromUtf8(kTitle));
    setFixedSize(660, 560);

    m_close = new SkinImageButton(SetupPicture(144), this);
    // A QRect built from two points includes both corners, so this one is 14 x 14 at (612, 35).
    m_close->setGeometry(QRect(QPoint(612, 35), QPoint(625, 48)));
    m_close->setTipText(QStringLiteral("关闭"));
    m_start = new SkinImageButton(SetupPicture(145), this);
    m_start->setGeometry(480, 268, 138, 53);
    m_upgradeButton = new SkinImageButton(SetupPicture(149), this);
    m_upgradeButton->setGeometry(261, 400, 138, 53);
    m_upgradeButton->hide();
    m_browseSoftware = new SkinImageButton(SetupPicture(150), this);
    m_browseSoftware->setGeometry(498, 367, 100, 40);
    m_browseGame = new SkinImageButton(SetupPicture(150), this);
    m_browseGame->setGeometry(498, 423, 100, 40);
    m_softwareEdit = MakeEdit(QRect(164, 376, 322, 24), this);
    m_gameEdit = MakeEdit(QRect(164, 431, 322, 24), this);
    m_softwareLabel = MakeLabel(QStringLiteral("软件安装到："), 14, kGrey, QRect(70, 378, 94, 20), this);
    m_sizeLabel = MakeLabel(QStringLiteral("文件大小：52MB"), 12, kGrey, QRect(158, 403, 200, 16), this);
    m_gameLabel = MakeLabel(QStringLiteral("游戏安装到："), 14, kGrey, QRect(70, 433, 94, 20), this);
    m_adviceLabel = MakeLabel(QStringLiteral("建议选择比较大的磁盘"), 12, kGrey, QRect(158, 462, 200, 18), this);
    m_error = MakeLabel(QStringLiteral("这里是错误提示："), 14, QColor(0xFF, 0x40, 0x40), QRect(168, 488, 440, 30), this);
    m_error->hide();

    connect(m_close, &QAbstractButton::clicked, this, [this] { Command(Close); });
    connect(m_start, &QAbstractButton::clicked, this, [this] { Command(StartFresh); });
    connect(m_upgradeButton, &QAbstractButton::clicked, this, [this] { Command(StartUpgrade); });
    connect(m_browseSoftware, &QAbstractButton::clicked, this, [this] { Command(BrowseSoftware); });
    connect(m_browseGame, &QAbstractButton::clicked, this, [this] { Command(BrowseGame); });

    // m_tray is created only when a tray exists; End checks it before hiding it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(QIcon(SetupPicture(153)), this);
        m_tray->setToolTip(QStringLiteral("托瓦伦安装程序"));
        m_tray->show();
    }

    // Between the worker's milestones the strip creeps on by itself, up to 98.
    m_timer = new QTimer(this);
    // The strip gains 2 points per 100 ms tick, so from 0, with no milestones, it reaches 98 after
    // 49 ticks (4.9 s).
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // RaiseProgress only moves forward, so a worker milestone above the creep is kept, and the
        // creep resumes from it.
        if (m_progress < 98)
            RaiseProgress(std::min(98, m_progress + 2));
    });
}

SetupWindow::~SetupWindow() {
    // The worker is joined first because it posts calls to this object. The statistics thread gets
    // no stop signal, so the destructor waits until PostSetupLog returns.
    StopWorker();
    if (m_statistics.joinable())
        m_statistics.join();
}

void SetupWindow::StopWorker() {
    if (m_worker.joinable()) {
        // m_stop is handed to the worker as request.stop, and it is set before the join so the
        // worker can see it.
        m_stop = true;
        m_worker.join();
    }
}

bool SetupWindow::Initialise() {
    const EarlierInstallation earlier = ReadEarlierInstallation();
    // Only what the install work will do is offered: an earlier folder it would
    // refuse (an older installer's, without our marker) is no upgrade in place;
    // the user installs afresh, and the older record goes once that is done.
    const std::string earlierFolder = earlier.softwareFolder.empty() ? DefaultSoftwareFolder() : earlier.softwareFolder;
    // An upgrade needs both a found record and a folder that TargetOf does not refuse. A record
    // without a folder is judged by the default folder.
    m_upgrade = earlier.found && InstallWork::TargetOf(earlierFolder) != InstallWork::Target::Refused;
    std::string installed = m_upgrade ? earlier.version : std::string();
    if (installed.empty() && m_upgrade)
        installed = "2.0.2.0";
    m_versionState = static_cast<int>(CompareInstalledVersion(installed, m_options.version));
    // The Newer and Same states each need an OK through Ask. Any other answer ends the window, and
    // Initialise returns false.
    if (m_versionState == static_cast<int>(VersionState::Newer) && Ask(SetupMessageBox::GoOn, Q(kTooOld), kWarningFlags) != 1) {
        End();
        return false;
    }
    if (m_versionState == static_cast<int>(VersionState::Same) &&
        Ask(SetupMessageBox::Overwrite, Q(kSameVersion), kWarningFlags) != 1) {
        End();
        return false;
    }
    m_packageName = NamesFromInstallerPath(m_options.self).packageName;
    // The statistics record; its answer is not used, and a slow platform must
    // neither freeze the window nor hold the install work back.
    m_statistics = std::thread([body = setup::SetupLogBody(m_packageName)] { setup::PostSetupLog(body); });

    // A fresh install always proposes the default folder, even when a refused earlier folder
    // exists.
    m_softwareEdit->setText(Q(m_upgrade ? earlierFolder : DefaultSoftwareFolder()));
    m_gameEdit->setText(Q(earlier.gameFolder.empty() ? DefaultGameFolder() : earlier.gameFolder));
    UpdateFreeSpace();

    // In the Older state only the upgrade button shows. Nothing starts until StartUpgrade, and the
    // path controls stay hidden.
    if (m_versionState == static_cast<int>(VersionState::Older)) {
        ShowPathControls(false);
        m_start->hide();
        m_upgradeButton->show();
        return true;
    }
    if (m_versionState != static_cast<int>(VersionState::None))
        m_start->setPicture(SetupPicture(148));
    // A reinstall or a confirmed downgrade over an earlier installation keeps its
    // folders and starts at once.
    if (m_upgrade) {
        ShowPathControls(false);
        // If Start refuses, for example because space is short, Reset brings back the path
        // controls so the user can pick other folders.
        if (!Start())
            Reset();
    }
    return true;
}

QString SetupWindow::softwareFolder() const { return m_softwareEdit->text(); }
QString SetupWindow::gameFolder() const { return m_gameEdit->text(); }
QString SetupWindow::errorText() const { return m_error->text(); }
bool SetupWindow::errorShown() const { return !m_error->isHidden(); }

SkinImageButton* SetupWindow::button(CommandId id) const {
    switch (id) {
    case Close: return m_close;
    case StartFresh: return m_start;
    case BrowseSoftware: return m_browseSoftware;
    case BrowseGame: return m_browseGame;
    case StartUpgrade: return m_upgradeButton;
    }
    return nullptr;
}

void SetupWindow::Command(int id) {
    switch (id) {
    case Close:
        // During Installing, Close needs a confirmation. A refusal leaves the install running; in
        // other views the window ends at once.
        if (m_view == View::Installing && Ask(SetupMessageBox::Plain, Q(kDoNotQuit), kWarningFlags) != 1)
            return;
        End();
        break;
    case StartUpgrade:
        m_upgradeButton->hide();
        // StartUpgrade hides its own button, then takes the same start path.
        [[fallthrough]];
    case StartFresh:
        // Only the Choosing view starts an install, so clicks during an install are ignored.
        if (m_view == View::Choosing && !Start())
            Reset();
        break;
    case BrowseSoftware:
    case BrowseGame:
        if (m_view == View::Choosing)
            Browse(id == BrowseSoftware);
        break;
    default:
        break;
    }
}

int SetupWindow::Ask(int type, const QString& text, unsigned flags) {
    // When set, the ask and pickFolder callbacks replace the real dialogs; their results are used
    // in the same way.
    if (m_options.ask)
        return m_options.ask(type, text, flags);
    return SetupMessageBox::Show(type, text, flags, this);
}

QString SetupWindow::PickFolder(const QString& start) {
    const QString title = QStringLiteral("选择一个目录");
    if (m_options.pickFolder)
        return m_options.pickFolder(this, title, start);
    return QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
}

void SetupWindow::Browse(bool software) {
    m_error->hide();
    QLineEdit* edit = software ? m_softwareEdit : m_gameEdit;
    const QString picked = PickFolder(edit->text());
    if (picked.isEmpty())
        return;
    // Only a game-folder change refreshes m_freeSpace, because that text describes the game
    // folder.
    edit->setText(Q(AppendLeaf(picked.toStdString(), software ? "Tolvaren" : "tvrgame")));
    if (!software)
        UpdateFreeSpace();
}

void SetupWindow::ShowError(const QString& text) {
    m_error->setText(text);
    m_error->show();
}

void SetupWindow::ShowPathControls(bool shown) {
    m_pathsShown = shown;
    for (QWidget* w : std::initializer_list<QWidget*>{m_browseSoftware, m_browseGame, m_softwareEdit, m_gameEdit,
                                                      m_softwareLabel, m_sizeLabel, m_gameLabel, m_adviceLabel})
        w->setVisible(shown);
    update();
}

void SetupWindow::UpdateFreeSpace() {
    const std::string folder = gameFolder().toStdString();
    // An empty folder shows the error and leaves the previous m_freeSpace in place.
    if (folder.empty()) {
        ShowError(QStringLiteral("游戏安装目录不能为空"));
        return;
    }
    const int64_t mb = FreeMegabytes(folder);
    // A negative value clears the text. Otherwise << 20 turns megabytes into bytes, so 2048 MB
    // becomes 2147483648.
    m_freeSpace = mb < 0 ? QString() : Q(FreeSpaceText(static_cast<uint64_t>(mb) << 20));
    update();
}

bool SetupWindow::Start() {
    const std::string software = softwareFolder().toStdString();
    const std::string game = gameFolder().toStdString();
    // Programs under the software folder's bin/TVR are closed before the space checks, and whether
    // or not those checks pass.
    setup::ProcessCloser::CloseAllByProgram(software + "/bin/TVR");
    // The software folder is checked first. Either failure returns false, and the caller then
    // calls Reset.
    if (software.empty() || !EnoughSpace(software, kSoftwareMinMb)) {
        ShowError(Q(kNoSoftwareSpace));
        return false;
    }
    if (game.empty() || !EnoughSpace(game, kGameMinMb)) {
        ShowError(Q(kNoGameSpace));
        return false;
    }
    UpdateFreeSpace();
    ShowPathControls(false);
    m_error->hide();
    m_start->hide();
    // The view is set before the worker starts, so WorkDone's Installing check holds for this run.
    m_view = View::Installing;
    m_progress = 0;
    m_timer->start();

    InstallRequest request;
    request.softwareFolder = software;
    request.gameFolder = game;
    request.upgrade = m_upgrade;
    request.packageName = NamesFromInstallerPath(m_options.self).fid;
    request.version = m_options.version;
    request.publisher = m_options.publisher;
    request.pauseMs = m_options.pauseMs;
    request.stop = &m_stop;
    // m_stop is cleared before the thread starts, so an earlier stop request does not carry over.
    m_stop = false;
    const SetupWindowOptions& o = m_options;
    // The thread takes copies of the request and the needed option fields, so it never reads
    // m_options. It reaches this object only through queued calls and the m_stop pointer.
    m_worker = std::thread([this, request, self = o.self, tempRoot = o.tempRoot, launch = o.launch]() mutable {
        InstallOutcome outcome;
        ExtractedParts parts;
        std::string why;
        PartsFailure failure = PartsFailure::None;
        if (!ExtractParts(self, PartsRoots(request.softwareFolder, tempRoot), parts, &why, &failure)) {
            // A failed extraction skips Run and reports its text through the same WorkDone path.
            outcome.failureText = InstallWork::PartsFailureText(failure);
        } else {
            request.payload = parts.payload;
            request.archiver = parts.archiver;
            outcome = InstallWork::Run(
                request,
                [this](int percent) {
                    // The queued call makes RaiseProgress run on the user-interface thread, not on
                    // the worker.
                    QMetaObject::invokeMethod(this, [this, percent] { RaiseProgress(percent); }, Qt::QueuedConnection);
                },
                launch);
            std::error_code ec;
            // The extracted folder is removed whether Run succeeded or not; ec absorbs any removal
            // error.
            std::filesystem::remove_all(parts.folder, ec);
        }
        QMetaObject::invokeMethod(this, [this, outcome] { WorkDone(outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void SetupWindow::Reset() {
    m_view = View::Choosing;
    m_timer->stop();
    m_progress = 100;
    if (m_versionState == static_cast<int>(VersionState::Older))
        m_upgradeButton->show();
    else
        m_start->show();
    ShowPathControls(true);
}

void SetupWindow::RaiseProgress(int atLeast) {
    if (atLeast > m_progress) {
        m_progress = std::min(100, atLeast);
        update();
    }
}

void SetupWindow::WorkDone(const InstallOutcome& outcome) {
    // The worker posts this call as its last step, so the join waits only for the thread body to
    // return.
    if (m_worker.joinable())
        m_worker.join();
    // If End ran meanwhile, StopWorker has already joined the worker, and this late call does
    // nothing.
    if (m_view != View::Installing)
        return;  // ended meanwhile
    if (!outcome.ok) {
        m_timer->stop();
        Ask(SetupMessageBox::Plain, Q(outcome.failureText), kWarningFlags);
        // A failure is shown, then the window returns to Choosing so the user can try again with
        // other folders.
        Reset();
        emit installDone(false, Q(outcome.failureText));
        return;
    }
    m_timer->stop();
    m_progress = 100;
    m_view = View::Finished;
    update();
    emit installDone(true, QString());
    End();  // the client was started
}

void SetupWindow::End() {
    // End runs once; later calls, for example from closeEvent, return here.
    if (m_view == View::Ended)
        return;
    m_view = View::Ended;
    m_timer->stop();
    // The view becomes Ended before StopWorker, so a WorkDone posted while stopping returns at its
    // view check.
    StopWorker();
    if (m_tray)
        m_tray->hide();
    hide();
    emit ended();
}

void SetupWindow::ShowAbout() {
    QDialog about(this);
    about.setWindowTitle(QStringLiteral("关于 tvr_setup"));
    auto* layout = new QVBoxLayout(&about);
    auto* text = new QLabel(QStringLiteral("tvr_setup，1.0 版"), &about);
    auto* ok = new QPushButton(QStringLiteral("确定"), &about);
    layout->addWidget(text);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
    about.exec();
}

void SetupWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, QPixmap(SetupPicture(140)));
    painter.drawPixmap(30, 30, QPixmap(SetupPicture(141)));
    if (m_pathsShown) {
        painter.drawPixmap(150, 366, QPixmap(SetupPicture(151)));
        painter.drawPixmap(150, 421, QPixmap(SetupPicture(147)));
    }
    if (m_view == View::Installing || m_view == View::Finished) {
        // The track, then the bar's last 6 x progress pixels from the strip's left.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x45, 0x4F, 0x58));
        painter.drawRoundedRect(QRectF(30, 330, 600, 16), 8, 8);
        // For example, progress 0 gives sourceX 600 and shown 4; progress 50 gives 300 and 304;
        // progress 100 gives 0 and min(600, 604) = 600.
        const int sourceX = 600 - 6 * m_progress;
        const int shown = std::min(600, 604 - sourceX);
        painter.drawPixmap(QRect(30, 318, shown, 40), QPixmap(SetupPicture(158)), QRect(sourceX, 0, shown, 40));
        painter.setFont(SetupFont(13));
        painter.setPen(kGrey);
        painter.drawText(QRect(63, 370, 540, 160), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromUtf8(kReleaseNotes));
    } else if (m_versionState != static_cast<int>(VersionState::Older) && m_pathsShown) {
        painter.setFont(SetupFont(12));
        painter.setPen(kGrey);
        const QRect place(394, 462, 120, 26);
        // The text is cut to the 120-pixel box with a trailing ellipsis.
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(m_freeSpace, Qt::ElideRight, place.width()));
    }
}

// A press anywhere on the window drags it.
void SetupWindow::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; the base handler is not called.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

// Enter, Escape and Space neither start nor cancel anything.
void SetupWindow::keyPressEvent(QKeyEvent* event) { event->accept(); }

void SetupWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The single menu entry opens the modal about dialog.
    menu.addAction(QStringLiteral("关于 58217托瓦伦..."), this, [this] { ShowAbout(); });
    menu.exec(event->globalPos());
}

// Closing the window is the close button.
void SetupWindow::closeEvent(QCloseEvent* event) {
    // During an install the user may refuse Command(Close); the view then stays un-Ended, and the
    // close event is ignored.
    if (m_view != View::Ended) {
        Command(Close);
        if (m_view != View::Ended) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

}  // namespace installer
