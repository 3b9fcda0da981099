// The add-installed-game dialog on Qt's offscreen platform with the real skin
// archive, its file chooser and folder opener recorded: the record read once,
// the chooser's folder, the save rule (exact name, folder with its closing
// "/"), the error state and its frame, the download-folder link, and the modal
// results of save, Esc, the close cross and cancel. PNG grabs of the views.
#include "dialogs/AddInstallGame.h"

#include "TestSkin.h"
#include "desktop/QtTranslations.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace DuiLib;
using kittest::Narrow;
using kittest::WaitFor;

namespace {

const wchar_t* const kErrorFrame =
    L"file='MainWnd/editmygame.png' source='2,82,56,118' corner='12,11,12,11' dest='0,0,330,32'";

// Saves a PNG of the window under GRAB_DIR with the given name.
void Grab(HWND window, const std::string& name) { kittest::GrabWindow(window, GRAB_DIR, name); }

class AddInstallGameDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    // Only id 42 has a purchase record. Its save path keeps its closing "/", and its expected
    // program is "Game.exe". Every other id has no record.
    void SetUp() override
    {
        PurchasedGameRecord game;
        std::strcpy(game.savepath, "/home/player/游戏下载/42/");
        std::wcscpy(game.info.exeName, L"Game.exe");
        games[42] = game;
    }
    // Pumps 30 ms of events so that windows closed or destroyed in a test finish before the next
    // one starts.
    void TearDown() override { kittest::Pump(30); }

    // Every call is appended to log as text, reads as well as writes. A read of an id missing from
    // games returns false and leaves out untouched.
    InstalledGameStore Store()
    {
        InstalledGameStore store;
        store.getPurchaseGame = [this](int64_t id, PurchasedGameRecord& out) {
            log.push_back("get " + std::to_string(id));
            const auto found = games.find(id);
            if (found == games.end())
                return false;
            out = found->second;
            return true;
        };
        store.setGameStatus = [this](int64_t id, int32_t status) {
            log.push_back("status " + std::to_string(id) + " " + std::to_string(status));
        };
        store.setInstallFolder = [this](int64_t id, const std::string& folder) {
            log.push_back("folder " + std::to_string(id) + " " + folder);
        };
        return store;
    }
    // The chooser records the folder it was asked to open in and returns next, so an empty next
    // behaves as a cancelled choice. The folder opener records its folder and always reports
    // success. The dialog is created without an owner.
    std::unique_ptr<CAddInstallGame> Make(int64_t gameId)
    {
        auto d = std::make_unique<CAddInstallGame>(gameId, Store());
        d->SetFileChooser([this](HWND, const std::wstring& folder) {
            chooserFolders.push_back(folder);
            return next;
        });
        d->SetFolderOpener([this](const std::wstring& folder) {
            opened.push_back(folder);
            return true;
        });
        EXPECT_NE(d->Create(nullptr), nullptr);
        d->CenterWindow();
        return d;
    }
    // Shows the dialog modelessly, so the test can keep sending notifications to it.
    std::unique_ptr<CAddInstallGame> Open(int64_t gameId)
    {
        auto d = Make(gameId);
        d->ShowWindow(true, true);
        return d;
    }
    static CControlUI* Find(CAddInstallGame& d, const wchar_t* name) { return d.GetPaintManager().FindControl(name); }
    static std::string Text(CAddInstallGame& d, const wchar_t* name) { return Narrow(Find(d, name)->GetText()); }
    // Builds the notification by hand and hands it straight to Notify, without any mouse input.
    // The assertion names a control that the skin lacks.
    static void Send(CAddInstallGame& d, const wchar_t* type, const wchar_t* name)
    {
        TNotifyUI msg;
        msg.sType = type;
        msg.pSender = Find(d, name);
        ASSERT_NE(msg.pSender, nullptr) << Narrow(name);
        d.Notify(msg);
    }
    // The tip counts as shown only when both its icon and its text are visible.
    static bool TipShown(CAddInstallGame& d)
    {
        return Find(d, L"labeltippic")->IsVisible() && Find(d, L"labeltipinfo")->IsVisible();
    }
    // rfind with position 0 is a prefix test: "get …" entries are reads and are dropped, so only
    // status and folder writes remain.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const auto& entry : log)
            if (entry.rfind("get ", 0) != 0)
                writes.push_back(entry);
        return writes;
    }

public:
    // These fields are public because the ModalResults lambdas reach next through an
    // AddInstallGameDialog reference, and protected access through a base-class reference would
    // not compile there.
    std::map<int64_t, PurchasedGameRecord> games;
    std::vector<std::string> log;
    std::optional<std::wstring> next;
    std::vector<std::wstring> chooserFolders;
    std::vector<std::wstring> opened;
};

}  // namespace

TEST_F(AddInstallGameDialog, ChoosingOpensInTheDownloadFolderAndFillsTheEdit)
{
    auto d = Open(42);
    // Showing the dialog adds no second read: the log holds only the read made in the constructor.
    EXPECT_EQ(log, std::vector<std::string>{"get 42"});  // read once, when built
    EXPECT_EQ(Narrow(d->DownloadFolder().c_str()), "/home/player/游戏下载/42/");
    EXPECT_EQ(Text(*d, L"editgamepath"), "请选择路径");
    Grab(*d, "addgame-start");

    // A cancelled choice changes nothing.
    next.reset();
    Send(*d, L"click", L"btnchoosepath");
    EXPECT_EQ(Text(*d, L"editgamepath"), "请选择路径");
    next = L"/games/Star Voyage/Game.exe";
    Send(*d, L"click", L"btnchoosepath");
    // The cancelled choice also opened the chooser, so the second call sits at index 1.
    ASSERT_EQ(chooserFolders.size(), 2u);
    EXPECT_EQ(chooserFolders[1], d->DownloadFolder());
    EXPECT_EQ(Text(*d, L"editgamepath"), "/games/Star Voyage/Game.exe");
    EXPECT_EQ(static_cast<CEditUI*>(Find(*d, L"editgamepath"))->GetTextColor(), 0xFFA6A6A6u);
    // A choice that succeeds raises no tip.
    EXPECT_FALSE(TipShown(*d));
    Grab(*d, "addgame-chosen");
    DestroyWindow(*d);
}

TEST_F(AddInstallGameDialog, SaveBeforeChoosingShowsTheErrorFrameUntilFocus)
{
    auto d = Open(42);
    // With only the placeholder in the edit, save raises the missing-folder tip and puts the error
    // frame on the edit.
    Send(*d, L"click", L"btnsave");
    EXPECT_TRUE(TipShown(*d));
    EXPECT_EQ(Text(*d, L"labeltipinfo"), "下载路径不存在！");
    EXPECT_EQ(Narrow(Find(*d, L"editgamepath")->GetBkImage()), Narrow(kErrorFrame));
    Grab(*d, "addgame-error");
    // The edit's focus ends the frame; the tip stays.
    Send(*d, L"setfocus", L"editgamepath");
    EXPECT_EQ(Narrow(Find(*d, L"editgamepath")->GetBkImage()), "");
    EXPECT_TRUE(TipShown(*d));
    // A refused save writes nothing and leaves the dialog open.
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(IsWindow(*d));
    DestroyWindow(*d);
}

TEST_F(AddInstallGameDialog, OnlyTheExactNameSavesWithTheFolderAndItsSlash)
{
    auto d = Open(42);
    // The chosen file's last path component must equal "Game.exe" exactly. "game.exe" fails on
    // case, "/games/Game.exe/run.exe" ends in run.exe, and "Game.exe.bak" has an extra suffix.
    const struct {
        const wchar_t* path;
        const char* tip;
    } refused[] = {
        {L"/games/Star Voyage/game.exe", "选择的启动文件错误！"},   // other letter case
        {L"/games/Star Voyage/GAME.EXE", "选择的启动文件错误！"},
        {L"/games/Game.exe/run.exe", "选择的启动文件错误！"},       // the name of a folder is not the file's
        {L"/games/Star Voyage/Game.exe.bak", "选择的启动文件错误！"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(Narrow(r.path));
        next = r.path;
        Send(*d, L"click", L"btnchoosepath");
        Send(*d, L"click", L"btnsave");
        EXPECT_EQ(Text(*d, L"labeltipinfo"), r.tip);
        EXPECT_EQ(Narrow(Find(*d, L"editgamepath")->GetBkImage()), Narrow(kErrorFrame));
        EXPECT_TRUE(IsWindow(*d));
    }
    EXPECT_TRUE(Writes().empty());
    // After the errors the right file saves; the tip is still up until the dialog goes.
    next = L"/games/星际远航/Game.exe";
    Send(*d, L"click", L"btnchoosepath");
    Send(*d, L"click", L"btnsave");
    EXPECT_TRUE(TipShown(*d));
    EXPECT_EQ(Writes(), (std::vector<std::string>{"status 42 3", "folder 42 /games/星际远航/"}));
    // The dialog closes itself after saving, which takes a pump of events, so the test waits for
    // it.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*d); }));
}

TEST_F(AddInstallGameDialog, AGameWithoutARecordAcceptsNoFileAndHasNoFolder)
{
    // Id 7 has no record, so the expected name is empty and no file can match it.
    auto d = Open(7);
    EXPECT_EQ(d->ExpectedExeName(), L"");
    next = L"/games/anything.exe";
    Send(*d, L"click", L"btnchoosepath");
    // Without a record the chooser gets an empty folder.
    EXPECT_EQ(chooserFolders.back(), L"");  // the chooser's own choice of folder
    Send(*d, L"click", L"btnsave");
    EXPECT_EQ(Text(*d, L"labeltipinfo"), "选择的启动文件错误！");
    EXPECT_TRUE(Writes().empty());
    DestroyWindow(*d);

    // The download link without a folder: the tip, but no error frame.
    auto e = Open(0);
    // The log was not cleared, so its single entry is "get 7" from the first dialog; opening id 0
    // added no read.
    EXPECT_TRUE(log.size() == 1);  // id 0 reads nothing
    // With no download folder the link raises the tip but no error frame, and the opener is never
    // called.
    Send(*e, L"click", L"opendownload");
    EXPECT_TRUE(TipShown(*e));
    EXPECT_EQ(Text(*e, L"labeltipinfo"), "下载路径不存在！");
    EXPECT_EQ(Narrow(Find(*e, L"editgamepath")->GetBkImage()), "");
    EXPECT_TRUE(opened.empty());
    Grab(*e, "addgame-nofolder");
    DestroyWindow(*e);
}

TEST_F(AddInstallGameDialog, DownloadLinkOpensTheFolder)
{
    auto d = Open(42);
    Send(*d, L"click", L"opendownload");
    ASSERT_EQ(opened.size(), 1u);
    // The opener receives the record's save path unchanged.
    EXPECT_EQ(Narrow(opened[0].c_str()), "/home/player/游戏下载/42/");
    EXPECT_FALSE(TipShown(*d));
    DestroyWindow(*d);
}

TEST_F(AddInstallGameDialog, ModalResults)
{
    const struct {
        const char* what;
        std::function<void(AddInstallGameDialog&, CAddInstallGame&)> act;
        UINT result;
        bool writes;
    } cases[] = {
        {"Esc", [](AddInstallGameDialog&, CAddInstallGame& d) { PostMessage(d, WM_KEYDOWN, VK_ESCAPE, 0); }, 2, false},
        {"close cross", [](AddInstallGameDialog&, CAddInstallGame& d) { Send(d, L"click", L"btnclose"); }, 2, false},
        {"cancel", [](AddInstallGameDialog&, CAddInstallGame& d) { Send(d, L"click", L"btncancel"); }, 2, false},
        {"cancel after choosing the right file",
         [](AddInstallGameDialog& t, CAddInstallGame& d) {
             t.next = L"/g/Game.exe";
             Send(d, L"click", L"btnchoosepath");
             Send(d, L"click", L"btncancel");
         },
         2, false},
        {"save",
         [](AddInstallGameDialog& t, CAddInstallGame& d) {
             t.next = L"/g/Game.exe";
             Send(d, L"click", L"btnchoosepath");
             Send(d, L"click", L"btnsave");
         },
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared for each case, so Writes reflects only that case.
        log.clear();
        auto d = Make(42);
        // ShowModal blocks until the dialog ends, so the action is queued on a 50 ms timer that
        // fires inside the modal loop. c and d outlive the loop, so capturing them by reference
        // holds.
        QTimer::singleShot(50, [&] { c.act(*this, *d); });
        EXPECT_EQ(d->ShowModal(), c.result);
        EXPECT_EQ(!Writes().empty(), c.writes);
        // After ShowModal returns, the native window is already gone.
        EXPECT_FALSE(IsWindow(*d));
    }
    // Other keys do nothing.
    auto d = Open(42);
    // A key other than Esc is posted and pumped; it must leave the dialog open.
    PostMessage(*d, WM_KEYDOWN, 'A', 0);
    kittest::Pump(30);
    EXPECT_TRUE(IsWindow(*d));
    DestroyWindow(*d);
}

TEST(AddInstallGameChooser, ShowsProgramsWithoutASuffix)
{
    // Linux programs carry no ".exe": the production chooser lists every file
    // of the download folder and hands back the one the user picks.
    const fs::path folder = kittest::MakeTempDir("add-install-chooser");
    for (const char* name : {"StarVoyage", "readme.txt"})
        std::ofstream(folder / name) << "x";
    QStringList filters;
    QTimer poll;
    // The user types the name and confirms. Asked again on every tick while the
    // chooser stays open: a selection made before the chooser has listed the
    // folder (a busy machine) is not taken, and nothing is chosen then.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filters = dialog->nameFilters();
        // "fileNameEdit" is the name edit inside Qt's widget-based file dialog. When it cannot be
        // found, selectFile names the file instead.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QStringLiteral("StarVoyage"));
        else
            dialog->selectFile(QStringLiteral("StarVoyage"));
        static_cast<QDialog*>(dialog)->accept();  // public as a QDialog
    });
    poll.start(20);
    // Returns only once the chooser has been accepted or rejected.
    const auto chosen = CAddInstallGame::ChooseWithQt(nullptr, folder.wstring());
    ASSERT_EQ(filters.size(), 1);
    // A single "(*)" filter is what lets the suffix-less file appear.
    EXPECT_EQ(filters[0].toStdString(), "游戏启动文件(*)");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(fs::path(*chosen), folder / "StarVoyage");
}

// Qt's own chooser speaks the client's language once the host installed Qt's
// Chinese catalogue at start: its buttons and labels are not Qt's English.
TEST(AddInstallGameChooser, SpeaksChineseWithQtsOwnTexts)
{
    // The catalogue must be installed before the chooser is built, or its texts come up in
    // English.
    ASSERT_TRUE(Platform::LoadQtTranslations(*QCoreApplication::instance()))
        << "Qt's Chinese catalogue is missing (Debian package qt6-translations-l10n)";
    std::vector<std::string> buttons, labels;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Polling stops at the first tick that finds the dialog, so texts are gathered and the
        // chooser is rejected only once.
        poll.stop();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible())
                buttons.push_back(b->text().toStdString());
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                labels.push_back(l->text().toStdString());
        QPixmap picture = dialog->grab();
        fs::create_directories(GRAB_DIR);
        picture.save(QString::fromStdString(std::string(GRAB_DIR) + "/file-chooser-zh.png"));
        static_cast<QDialog*>(dialog)->reject();
    });
    poll.start(20);
    const fs::path folder = kittest::MakeTempDir("chooser-zh");
    // The chooser was rejected, so the result is ignored.
    CAddInstallGame::ChooseWithQt(nullptr, folder.wstring());
    ASSERT_FALSE(buttons.empty());
    const std::string all = ::testing::PrintToString(buttons) + " " + ::testing::PrintToString(labels);
    auto has = [](const std::vector<std::string>& texts, const std::string& part) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has(buttons, "打开")) << all;
    EXPECT_TRUE(has(buttons, "取消")) << all;
    // Both plain and mnemonic forms of Qt's English label are checked, since "&" marks a shortcut
    // letter in Qt texts.
    for (const char* english : {"Open", "Cancel", "Look in:", "File name:", "File &name:", "Files of type:"}) {
        EXPECT_FALSE(has(buttons, english)) << english << " in " << all;
        EXPECT_FALSE(has(labels, english)) << english << " in " << all;
    }
    std::cout << "chooser texts: " << all << "\n";
}
