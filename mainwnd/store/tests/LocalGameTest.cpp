// The two local-game dialogs offscreen with the real skin archive, the chooser
// and the picture writer injected: the shared rules, each check of the confirm
// buttons, the typing rules, the records handed to the service, the results of
// each way out, and PNG grabs of both dialogs.
#include "RecordingFrame.h"
#include "TestSkin.h"
#include "store/LocalGameDialogs.h"
#include "duilib/UIRender.h"
#include "util/FilePath.h"
#include "util/StringEncoding.h"

#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace DuiLib;
using namespace LocalGameRules;
using kittest::Narrow;

namespace {

// Turns the UTF-8 literals of these tests into the wide strings the rules and controls take.
std::wstring W(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

TEST(LocalGameRules, NamesPathsAndParameters) {
    EXPECT_EQ(Trim(L"  a b \t\n"), L"a b");
    EXPECT_EQ(Trim(L"   "), L"");
    const struct {
        const char* path;
        const char* title;
    } titles[] = {{"/games/x/start.exe", "start"}, {"/games/x/start", "start"}, {"/games/x.d/run", "run"},
                  {"/games/a.b.sh", "a.b"},        {"/games/x/", ""},           {"", ""},
                  {"/games/.hidden", ".hidden"}};
    // The title is the last path component with only its final extension removed. A dot in a
    // folder name does not count, and a leading dot is kept. A trailing slash or an empty path
    // gives an empty title.
    for (const auto& t : titles) EXPECT_EQ(Narrow(FileTitle(W(t.path))), t.title) << t.path;

    // Width units: 1 below 0x80, 2 otherwise; 30 at most.
    EXPECT_EQ(CutName(W("一二三四五六七八九十一二三四五六七八九十")), W("一二三四五六七八九十一二三四五"));
    EXPECT_EQ(CutName(W("abcdefghijklmnopqrstuvwxyz0123456789")), W("abcdefghijklmnopqrstuvwxyz0123"));
    // 29 units then a wide character: it would make 31, so it goes.
    EXPECT_EQ(CutName(W(std::string(29, 'a') + "中")), W(std::string(29, 'a')));
    EXPECT_EQ(CutName(W(std::string(28, 'a') + "中")), W(std::string(28, 'a') + "中"));
    // 'a' counts 1 and the Chinese character 2, which makes 3.
    EXPECT_EQ(Width(W("a中")), 3);

    // Empty text and printable ASCII punctuation pass. A non-ASCII character, 0x7F and an embedded
    // NUL are each refused.
    EXPECT_FALSE(ParamsRefused(L""));
    EXPECT_FALSE(ParamsRefused(L"-windowed -w 1280 ~!@#$%^&*()"));
    EXPECT_TRUE(ParamsRefused(W("-名")));
    EXPECT_TRUE(ParamsRefused(std::wstring(L"a\x7F")));
    EXPECT_TRUE(ParamsRefused(std::wstring(L"a\0b", 3)));

    // 255 ASCII characters fit and 256 do not, so the limit is counted in encoded bytes.
    EXPECT_TRUE(FitsField(W(std::string(255, 'a'))));
    EXPECT_FALSE(FitsField(W(std::string(256, 'a'))));
    // 85 three-byte characters are 255 bytes, 86 are 258: width does not decide.
    std::string wide;
    for (int i = 0; i < 85; ++i) wide += "中";
    EXPECT_TRUE(FitsField(W(wide)));
    EXPECT_FALSE(FitsField(W(wide + "中")));
}

class LocalGameDialogs : public ::testing::Test {
protected:
    // The built skin archive is loaded once for the suite, before any dialog is created.
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    // Each test gets a fresh temporary folder holding a small script to add. The file must exist,
    // because the dialogs refuse a missing path.
    void SetUp() override {
        games = kittest::MakeTempDir("games");
        exe = games + "/start.sh";
        std::ofstream(exe) << "#!/bin/sh\n";
        // The seams read chosen and picture when they are called, so a test can change them
        // between clicks. Every path handed to the picture writer is recorded in pictures.
        seams.chooseExecutable = [this](HWND) { return chosen; };
        seams.extractPicture = [this](const std::wstring& path) {
            pictures.push_back(Narrow(path));
            return picture;
        };
        // A fixed clock, so the add time in a stored record can be compared exactly.
        seams.now = [] { return int64_t{1'800'000'000}; };
    }
    void TearDown() override { kittest::Pump(20); }

    template <class D>
    void Open(D& d) {
        // The window must be created. It is then centred, shown and pumped, so its controls exist
        // and are laid out before any is read.
        ASSERT_NE(d.CreateWithShadow(nullptr, L"dialog"), nullptr);
        d.CenterWindow();
        d.ShowWindow(true, true);
        kittest::Pump(20);
    }
    static void Send(CFramedDialog& d, const wchar_t* type, const wchar_t* name) {
        TNotifyUI msg;
        msg.sType = type;
        // The sender is looked up by name, and a missing control fails here instead of delivering
        // a notification with a null sender.
        msg.pSender = d.GetPaintManager().FindControl(name);
        ASSERT_NE(msg.pSender, nullptr) << Narrow(name);
        d.Notify(msg);
    }
    static void Click(CFramedDialog& d, const wchar_t* name) { Send(d, L"click", name); }
    // The user types: the edit's text, then its change notification.
    static void Type(CFramedDialog& d, const wchar_t* edit, const std::string& text) {
        // The text is set before the change is announced, so the dialog's handler sees the new
        // text and may rewrite it.
        d.GetPaintManager().FindControl(edit)->SetText(W(text).c_str());
        Send(d, L"textchanged", edit);
    }
    static std::string Text(CFramedDialog& d, const wchar_t* name) {
        return Narrow(d.GetPaintManager().FindControl(name)->GetText());
    }
    // A hidden error label counts as no error, whatever text it still holds.
    static std::string Error(CFramedDialog& d) {
        CControlUI* label = d.GetPaintManager().FindControl(L"labelerror");
        return label->IsVisible() ? Narrow(label->GetText()) : std::string();
    }
    static bool Enabled(CFramedDialog& d, const wchar_t* name) {
        return d.GetPaintManager().FindControl(name)->IsEnabled();
    }
    void Grab(HWND window, const std::string& name) { kittest::GrabWindow(window, GRAB_DIR, name); }

    RecordingFrame frame;
    LocalGameSeams seams;
    std::string games, exe;
    // chosen starts empty. 12345 is the name the injected picture writer returns until a test
    // changes it.
    std::wstring chosen, picture = L"12345";
    std::vector<std::string> pictures;
};

TEST_F(LocalGameDialogs, AddChoosesThenAddsTheRecord) {
    CAddLocalGame d(frame, seams);
    Open(d);
    Grab(d.GetHWND(), "addlocalgame-empty");
    chosen = W(exe);
    Click(d, L"btnchoosepath");
    // Choosing a program fills its path and suggests its file title, start from start.sh.
    EXPECT_EQ(Text(d, L"editgamepath"), exe);
    EXPECT_EQ(Text(d, L"editgamename"), "start");
    Type(d, L"editgamename", "  My Game  ");
    Type(d, L"editgameparam", "-windowed");
    Grab(d.GetHWND(), "addlocalgame-filled");
    UINT result = 0;
    // ShowModal runs its own loop, so the click is queued on a timer to run inside that loop. A
    // successful add returns 1.
    QTimer::singleShot(10, [&] { Click(d, L"btnadd"); });
    result = d.ShowModal();
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(frame.added.size(), 1u);
    const LocalGameRecord& r = frame.added[0];
    EXPECT_EQ(std::string(r.exepath), exe);
    EXPECT_EQ(std::string(r.name), "My Game");  // stored without the blanks
    EXPECT_EQ(std::string(r.command), "-windowed");
    EXPECT_EQ(std::string(r.icon), "12345");
    EXPECT_EQ(r.status, GAME_STATUS_ACTIVE);
    EXPECT_EQ(r.addtime, 1'800'000'000);
    EXPECT_EQ(r.playtime, 0);
    // The picture writer ran exactly once, on the chosen program.
    EXPECT_EQ(pictures, std::vector<std::string>{exe});
    EXPECT_EQ(frame.calls.back(), "SelectTab addloacalgame");
}

TEST_F(LocalGameDialogs, AddRefusesWithOneErrorLine) {
    // 250 characters after the folder make a path longer than 255 bytes. The file is created, so
    // only its length can cause the refusal.
    const std::string longPath = games + "/" + std::string(250, 'p');
    std::ofstream(longPath) << "x";
    std::string longWide;
    for (int i = 0; i < 86; ++i) longWide += "中";
    const struct {
        const char* what;
        std::string path;
        std::string name;
        std::string error;
    } cases[] = {
        {"empty path", "", "Game", "游戏路径不能为空，请输入或选择路径"},
        {"missing path", games + "/nothing-here", "Game", "路径不存在，请重新修改！"},
        {"blank name", exe, "    ", "游戏名称不能为空！"},
        // Never cut: a path past 255 bytes is refused.
        {"path too long", longPath, "Game", "游戏路径过长，请重新选择！"},
    };
    // A fresh dialog for each case. Each must show exactly its own error line and add nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAddLocalGame d(frame, seams);
        Open(d);
        Type(d, L"editgamepath", c.path);
        Type(d, L"editgamename", c.name);
        Click(d, L"btnadd");
        EXPECT_EQ(Error(d), c.error);
        EXPECT_TRUE(frame.added.empty());
        if (std::string(c.what) == "blank name") Grab(d.GetHWND(), "addlocalgame-error");
        // A refused add leaves the dialog open, so it is closed here.
        DestroyWindow(d);
    }
}

TEST_F(LocalGameDialogs, AddTypingRules) {
    CAddLocalGame d(frame, seams);
    Open(d);
    // The 31st width unit is taken back with the error line.
    Type(d, L"editgamename", std::string(30, 'n'));
    EXPECT_EQ(Error(d), "");
    // A 31st unit puts the text back to its first 30 and shows the length error.
    Type(d, L"editgamename", std::string(30, 'n') + "x");
    EXPECT_EQ(Text(d, L"editgamename"), std::string(30, 'n'));
    EXPECT_EQ(Error(d), "      输入游戏名称过长");
    // 16 Chinese characters make 32 units, so the 16th is dropped, leaving 15 (30 units).
    Type(d, L"editgamename", "一二三四五六七八九十一二三四五六");
    EXPECT_EQ(Text(d, L"editgamename"), "一二三四五六七八九十一二三四五");
    Type(d, L"editgamename", "ok");
    EXPECT_EQ(Error(d), "");
    // Parameters outside ASCII disable "添加" until they are ASCII again.
    Type(d, L"editgameparam", "-模式");
    EXPECT_EQ(Error(d), "      游戏参数不能为中文");
    EXPECT_FALSE(Enabled(d, L"btnadd"));
    Type(d, L"editgameparam", "");
    EXPECT_EQ(Error(d), "");
    EXPECT_TRUE(Enabled(d, L"btnadd"));
}

// The second add of the same path shows the duplicate error and adds nothing, so one record is
// stored in all. The window is destroyed only if it still has a handle.
TEST_F(LocalGameDialogs, AddingTheSameProgramTwiceIsRefused) {
    for (int i = 0; i < 2; ++i) {
        CAddLocalGame d(frame, seams);
        Open(d);
        Type(d, L"editgamepath", exe);
        Type(d, L"editgamename", "Game");
        Click(d, L"btnadd");
        EXPECT_EQ(Error(d), i == 0 ? "" : "添加的游戏已存在!");
        if (d.GetHWND()) DestroyWindow(d);
    }
    EXPECT_EQ(frame.added.size(), 1u);
}

// In the add dialog btnclose returns 1, like a success, while in the edit dialog it returns 2.
// Cancel and both forms of Esc return 2 in either dialog.
TEST_F(LocalGameDialogs, WaysOutAndTheirResults) {
    LocalGameRecord stored;
    std::strcpy(stored.exepath, exe.c_str());
    const struct {
        bool add;
        const wchar_t* button;  // null: Esc, posted (through the filter) or sent
        UINT result;
        bool post = false;
    } cases[] = {{true, L"btnclose", 1},  {true, L"btncancel", 2},  {true, nullptr, 2},  {true, nullptr, 2, true},
                 {false, L"btnclose", 2}, {false, L"btncancel", 2}, {false, nullptr, 2}, {false, nullptr, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.add ? "add " : "edit ") + (c.button ? Narrow(c.button) : "Esc"));
        std::unique_ptr<CLocalGameDialog> d;
        if (c.add)
            d = std::make_unique<CAddLocalGame>(frame, seams);
        else
            d = std::make_unique<CModifyLocalGame>(frame, stored, seams);
        ASSERT_NE(d->CreateWithShadow(nullptr, L"dialog"), nullptr);
        // The way out is taken from a timer, inside the modal loop started by ShowModal below.
        QTimer::singleShot(10, [&] {
            if (c.button)
                Click(*d, c.button);
            else if (c.post)
                PostMessage(d->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
            else
                SendMessage(d->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
        });
        EXPECT_EQ(d->ShowModal(), c.result);
    }
}

TEST_F(LocalGameDialogs, EditShowsTheRecordAndSavesItsChanges) {
    LocalGameRecord stored;
    std::strcpy(stored.exepath, "/old/place/game.sh");
    std::strcpy(stored.name, "旧名字");
    std::strcpy(stored.command, "-old");
    stored.status = 7;
    stored.addtime = 1000;
    stored.playtime = 2000;
    CModifyLocalGame d(frame, stored, seams);
    Open(d);
    EXPECT_EQ(Text(d, L"editgamepath"), "/old/place/game.sh");
    EXPECT_EQ(Text(d, L"editgamename"), "旧名字");
    EXPECT_EQ(Text(d, L"editgameparam"), "-old");
    // A record with no icon shows the default_lgpic image.
    EXPECT_NE(Narrow(d.GetPaintManager().FindControl(L"labelgamepic")->GetBkImage()).find("default_lgpic"),
              std::string::npos);
    Grab(d.GetHWND(), "modifylocalgame");

    // The old path is gone: saving it is refused.
    Click(d, L"btnsave");
    EXPECT_EQ(Error(d), "路径不存在，请重新修改！");
    // A chooser without a picture: "defaultgameface".
    chosen = W(exe);
    picture.clear();
    Click(d, L"btnchoosepath");
    EXPECT_NE(Narrow(d.GetPaintManager().FindControl(L"labelgamepic")->GetBkImage()).find("defaultgameface.png"),
              std::string::npos);
    EXPECT_EQ(Text(d, L"editgamename"), "start");
    picture = L"777";
    Type(d, L"editgameparam", "-new");
    // With modifyOk false the frame refuses the change, so the dialog shows its failure line and
    // stays open. That refused attempt still reaches the frame, which is why two modified records
    // are counted below.
    frame.modifyOk = false;
    Click(d, L"btnsave");
    EXPECT_EQ(Error(d), "修改失败！");
    frame.modifyOk = true;
    QTimer::singleShot(10, [&] { Click(d, L"btnsave"); });
    EXPECT_EQ(d.ShowModal(), 1u);
    ASSERT_EQ(frame.modified.size(), 2u);
    const LocalGameRecord& r = frame.modified.back();
    // The saved record takes the new path, name, parameters and picture, and keeps the stored add
    // and play times.
    EXPECT_EQ(std::string(r.exepath), exe);
    EXPECT_EQ(std::string(r.name), "start");
    EXPECT_EQ(std::string(r.command), "-new");
    EXPECT_EQ(std::string(r.icon), "777");
    EXPECT_EQ(r.addtime, 1000);
    EXPECT_EQ(r.playtime, 2000);
    EXPECT_EQ(frame.calls.back(), "SelectTab modifyloacalgame");
    // The frame is told both the old path and the new one.
    EXPECT_NE(std::find(frame.calls.begin(), frame.calls.end(), "ModifyLocalGame /old/place/game.sh -> " + exe),
              frame.calls.end());
}

TEST_F(LocalGameDialogs, EditRefusesANameThatDoesNotFitItsField) {
    LocalGameRecord stored;
    std::strcpy(stored.exepath, exe.c_str());
    std::strcpy(stored.name, "x");
    CModifyLocalGame d(frame, stored, seams);
    Open(d);
    std::string wide;
    for (int i = 0; i < 86; ++i) wide += "中";
    // 86 three-byte characters are 258 bytes. They reach the save check, which refuses them with
    // the name-length error.
    Type(d, L"editgamename", wide);  // no typing limit in this dialog
    Click(d, L"btnsave");
    EXPECT_EQ(Error(d), "      输入游戏名称过长");
    EXPECT_TRUE(frame.modified.empty());
    DestroyWindow(d);
}

TEST_F(LocalGameDialogs, TheDefaultPictureWriterUsesAPictureBesideTheProgram) {
    // No picture beside it: empty.
    CAddLocalGame plain(frame, LocalGameSeams{seams.chooseExecutable, {}, seams.now});
    Open(plain);
    Type(plain, L"editgamepath", exe);
    Type(plain, L"editgamename", "Game");
    Click(plain, L"btnadd");
    ASSERT_EQ(frame.added.size(), 1u);
    EXPECT_STREQ(frame.added[0].icon, "");

    const std::string exe2 = games + "/run";
    std::ofstream(exe2) << "x";
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // A .png named after the program and placed beside it is taken up: a non-empty icon name is
    // stored, and a readable file of that name must exist in the user's picture folder.
    ASSERT_TRUE(icon.save(QString::fromStdString(games + "/run.png")));
    CAddLocalGame withIcon(frame, LocalGameSeams{seams.chooseExecutable, {}, seams.now});
    Open(withIcon);
    Type(withIcon, L"editgamepath", exe2);
    Type(withIcon, L"editgamename", "Run");
    Click(withIcon, L"btnadd");
    ASSERT_EQ(frame.added.size(), 2u);
    const std::string name = frame.added[1].icon;
    ASSERT_FALSE(name.empty());
    const std::string file =
        Util::StringEncoding::toUtf8(LocalGamePictureFolder(L"player1")) + name + ".png";
    EXPECT_FALSE(QImage(QString::fromStdString(file)).isNull()) << file;
}

}  // namespace

namespace {

// Draws a control's background image the way its window paints it; the colour
// in the middle.
DWORD MiddleOfBackground(CPaintManagerUI& pm, CControlUI* c) {
    // An 8 by 8 bitmap is enough, because the image is drawn over the whole of it and the centre
    // pixel is read. 0 means the image string could not be drawn.
    CDibSection dib(8, 8);
    const RECT rc{0, 0, 8, 8};
    if (!CRenderEngine::DrawImageString(dib.GetDC(), &pm, rc, rc, c->GetBkImage())) return 0;
    return dib.GetPixel(4, 4);
}

}  // namespace

// User names with dot segments, quotes and an ampersand, or Chinese and a space, must each give a
// folder directly under its own entry in Users, and a picture there that still loads.
TEST_F(LocalGameDialogs, APictureFolderIsTheUsersOwnAndItsPictureShowsWhateverTheName) {
    const fs::path users =
        fs::weakly_canonical(fs::path(Util::StringEncoding::toUtf8(Util::FilePathUtil::GetAppDataUsersPath())));
    const struct {
        const wchar_t* user;
        const char* grab;
    } names[] = {{L"../x", "modifylocalgame-dotdot-user"},
                 {L"O'Brien \"Q\" & co", "modifylocalgame-quoted-user"},
                 {L"玩家 一号", "modifylocalgame-chinese-user"}};
    for (const auto& n : names) {
        SCOPED_TRACE(Narrow(n.user));
        frame.userName = n.user;
        const fs::path folder =
            fs::weakly_canonical(fs::path(Util::StringEncoding::toUtf8(LocalGamePictureFolder(n.user))));
        // One component of its own below Users/, whatever the name holds.
        EXPECT_EQ(folder.filename(), "LocalGameImage");
        // weakly_canonical resolves the ../ in the first name, so this shows the folder stays two
        // levels below Users.
        EXPECT_EQ(folder.parent_path().parent_path(), users);
        EXPECT_TRUE(fs::is_directory(folder));

        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(QColor(0, 255, 0));
        ASSERT_TRUE(picture.save(QString::fromStdString((folder / "4242.png").string())));
        LocalGameRecord stored;
        std::strcpy(stored.exepath, exe.c_str());
        std::strcpy(stored.name, "Quoted");
        std::strcpy(stored.icon, "4242");
        CModifyLocalGame d(frame, stored, seams);
        Open(d);
        CControlUI* label = d.GetPaintManager().FindControl(L"labelgamepic");
        ASSERT_NE(label, nullptr);
        // Opaque green, 0xFF00FF00, matches the fill of 4242.png, which shows the label drew that
        // file whatever characters its folder's path holds.
        EXPECT_EQ(MiddleOfBackground(d.GetPaintManager(), label), 0xFF00FF00u) << Narrow(label->GetBkImage());
        Grab(d.GetHWND(), n.grab);
    }
}
