// The CD-key window on Qt's offscreen platform with the real skin archive: the
// key split, the sizes for 1, 10 and 11 keys with their rows, a closing
// separator, copying row 3 to the clipboard, the CD-key page link and closing.
// PNG grabs of one, ten and eleven keys.
#include "dialogs/CdKeyWnd.h"

#include "TestSkin.h"

#include <QClipboard>
#include <QImage>
#include <QApplication>
#include <QWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace DuiLib;
using kittest::Narrow;
using kittest::WaitFor;

namespace {

void Grab(HWND window, const std::string& name) { kittest::GrabWindow(window, GRAB_DIR, name); }

// Joins count keys with "#|#", where key i carries 1000+i. Keys(2) gives
// "TVR-KEY-1001-ABCD-EFGH#|#TVR-KEY-1002-ABCD-EFGH", and Keys(0) gives an empty string.
std::wstring Keys(int count)
{
    std::wstring text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? L"#|#" : L"") + std::wstring(L"TVR-KEY-") + std::to_wstring(1000 + i) + L"-ABCD-EFGH";
    return text;
}

class CdKeyWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(kittest::UseBuiltSkin());
    }
    void TearDown() override { kittest::Pump(30); }

    // The game name is fixed, and the redirect only records the address it is given. Events are
    // pumped for 30 ms before the window is returned.
    std::unique_ptr<CCdKeyWnd> Open(const std::wstring& keys, const std::wstring& picture = L"MainWnd/default_lgpic.png")
    {
        auto w = std::make_unique<CCdKeyWnd>(keys, L"星际远航", picture);
        w->SetCdKeyPage(L"https://user.tvr.test", [this](const std::wstring& url) { redirected.push_back(url); });
        EXPECT_NE(w->Create(nullptr), nullptr);
        w->CenterWindow();
        w->ShowWindow(true, true);
        kittest::Pump(30);
        return w;
    }
    // Controls are found by name, so rows are reached as a prefix plus the row number, counting
    // from 1.
    static CControlUI* Find(CCdKeyWnd& w, const std::wstring& name) { return w.GetPaintManager().FindControl(name.c_str()); }
    static void Click(CCdKeyWnd& w, const std::wstring& name)
    {
        TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = Find(w, name);
        ASSERT_NE(msg.pSender, nullptr) << Narrow(name.c_str());
        w.Notify(msg);
    }

    std::vector<std::wstring> redirected;
};

}  // namespace

// Only the exact "#|#" separates keys, and the empty parts around it are kept. In "A#|#|#B" the
// first separator gives "A", and the search resumes after it, so "|#B" is one key. "A#|B" has no
// separator and stays whole.
TEST(CdKeyRules, SplitKeepsEmptyParts)
{
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> keys;
    } cases[] = {
        {L"AAAA", {L"AAAA"}},
        {L"A#|#B#|#C", {L"A", L"B", L"C"}},
        {L"A#|##|#B", {L"A", L"", L"B"}},
        {L"A#|#", {L"A", L""}},
        {L"#|#", {L"", L""}},
        {L"A#|B", {L"A#|B"}},
        {L"A#|#|#B", {L"A", L"|#B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCdKeyWnd::SplitKeys(c.text), c.keys) << Narrow(c.text);
}

// The list grows by 38 per key from 77, so 2 keys give 115 and 10 give 77+9*38=419; from 10 keys
// on it stays at 419. The window is the list plus 150 up to 10 keys, and 619 (the list plus 200)
// beyond that.
TEST(CdKeyRules, Sizes)
{
    const struct {
        int count, list, window;
    } cases[] = {{1, 77, 227}, {2, 115, 265}, {10, 419, 569}, {11, 419, 619}, {40, 419, 619}};
    for (const auto& c : cases) {
        EXPECT_EQ(CCdKeyWnd::ListHeight(c.count), c.list) << c.count;
        EXPECT_EQ(CCdKeyWnd::WindowHeight(c.count), c.window) << c.count;
    }
}

TEST_F(CdKeyWindow, OneTenAndElevenKeys)
{
    const struct {
        int count;
        const char* grab;
    } cases[] = {{1, "cdkey-1"}, {10, "cdkey-10"}, {11, "cdkey-11"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto w = Open(Keys(c.count));
        RECT rc{};
        GetWindowRect(*w, &rc);
        // The width is 630 whatever the key count; only the height follows WindowHeight.
        EXPECT_EQ(rc.right - rc.left, 630);
        EXPECT_EQ(rc.bottom - rc.top, CCdKeyWnd::WindowHeight(c.count));
        // Row 1 carries the picture and the game's name; every key has its row.
        EXPECT_EQ(Narrow(Find(*w, L"labeltippic1")->GetBkImage()), "file='MainWnd/default_lgpic.png'");
        EXPECT_EQ(Narrow(Find(*w, L"gamename1")->GetText()), "星际远航");
        for (int row = 1; row <= c.count; ++row) {
            CControlUI* edit = Find(*w, L"editcdkey" + std::to_wstring(row));
            ASSERT_NE(edit, nullptr) << row;
            EXPECT_EQ(Narrow(edit->GetText()), "TVR-KEY-" + std::to_string(1000 + row) + "-ABCD-EFGH");
            EXPECT_NE(Find(*w, L"btncopy" + std::to_wstring(row)), nullptr) << row;
        }
        // Exactly count rows are built: the row after the last one does not exist.
        EXPECT_EQ(Find(*w, L"editcdkey" + std::to_wstring(c.count + 1)), nullptr);
        CControlUI* bottom = Find(*w, L"bottom");
        // The bottom row is shown only with more than ten keys, which matches the extra 50 in
        // WindowHeight.
        EXPECT_EQ(bottom->IsVisible(), c.count > 10);
        CControlUI* body = Find(*w, L"body");
        EXPECT_EQ(body->GetFixedHeight(), CCdKeyWnd::ListHeight(c.count));
        if (c.count > 10) {
            EXPECT_EQ(Narrow(Find(*w, L"labelcdkeynum")->GetText()), "1");
            // The eleventh row lies below what the list shows.
            EXPECT_GE(Find(*w, L"editcdkey11")->GetPos().top, body->GetPos().bottom);
            EXPECT_LE(Find(*w, L"editcdkey10")->GetPos().bottom, body->GetPos().bottom);
        }
        Grab(*w, c.grab);
        DestroyWindow(*w);
    }
}

TEST_F(CdKeyWindow, ClosingSeparatorGivesAnEmptyRowAndRowThreeCopies)
{
    // A closing separator yields a fourth key that is empty, and its row shows empty text.
    auto w = Open(L"FIRST-KEY#|#SECOND-KEY#|#THIRD-KEY-3333#|#");
    ASSERT_EQ(w->Keys().size(), 4u);
    EXPECT_EQ(Narrow(Find(*w, L"editcdkey4")->GetText()), "");
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    // Each copy button replaces the clipboard with its own row's key, and copying leaves the
    // window open.
    Click(*w, L"btncopy3");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "THIRD-KEY-3333");
    Click(*w, L"btncopy1");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "FIRST-KEY");
    EXPECT_TRUE(IsWindow(*w));
    DestroyWindow(*w);
}

TEST_F(CdKeyWindow, MyCdKeysOpensThePageAndCloses)
{
    auto w = Open(Keys(11));
    Click(*w, L"btnmycdkey");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*w); }));
    ASSERT_EQ(redirected.size(), 1u);
    // The address is the user-centre host with "/user/game/cd_key_list.do" appended; the window
    // then closes itself.
    EXPECT_EQ(Narrow(redirected[0].c_str()), "https://user.tvr.test/user/game/cd_key_list.do");
}

TEST_F(CdKeyWindow, CloseButtonAndEsc)
{
    auto click = Open(Keys(2));
    Click(*click, L"btnclose");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*click); }));
    auto esc = Open(Keys(2));
    // Only Esc closes the window: a plain key leaves it open. Neither way of closing calls the
    // redirect.
    SendMessage(*esc, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(IsWindow(*esc));
    SendMessage(*esc, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(*esc); }));
    EXPECT_TRUE(redirected.empty());
}

TEST_F(CdKeyWindow, ShowOpensModallyOnlyWithAllThreeTexts)
{
    // Any empty text makes Show return false without opening a window.
    EXPECT_FALSE(CCdKeyWnd::Show(nullptr, L"", L"游戏", L"MainWnd/bk.png", L"https://u", nullptr));
    EXPECT_FALSE(CCdKeyWnd::Show(nullptr, L"KEY", L"", L"MainWnd/bk.png", L"https://u", nullptr));
    EXPECT_FALSE(CCdKeyWnd::Show(nullptr, L"KEY", L"游戏", L"", L"https://u", nullptr));
    bool seen = false;
    // Show runs its own modal loop, so a 100 ms timer looks for the visible top-level window
    // titled "CDKEY". It sends Esc to that window, using the widget pointer as the handle.
    QTimer::singleShot(100, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == QStringLiteral("CDKEY")) {
                seen = true;
                SendMessage(reinterpret_cast<HWND>(top), WM_KEYDOWN, VK_ESCAPE, 0);
            }
        }
    });
    EXPECT_TRUE(CCdKeyWnd::Show(nullptr, L"KEY-1", L"游戏", L"MainWnd/bk.png", L"https://u", nullptr));
    EXPECT_TRUE(seen);
}

// Quotes, an ampersand and an equals sign, any of which a folder name may hold.
TEST_F(CdKeyWindow, APictureUnderAFolderWithQuotesShows)
{
    // The folder name holds a single quote, double quotes, an ampersand and an equals sign, all
    // inside the image attribute string, which must still resolve to the file.
    const std::string folder = kittest::MakeTempDir("cdkey") + "O'Brien \"Q\" & co=1/";
    fs::create_directories(folder);
    QImage green(100, 55, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(QString::fromStdString(folder + "logo.png")));
    auto w = Open(Keys(1), QString::fromStdString(folder + "logo.png").toStdWString());
    // The label's image attribute is drawn into an 8×8 bitmap. The centre pixel must be the opaque
    // green the image was filled with, which shows the file was found and loaded.
    CDibSection dib(8, 8);
    const RECT rc{0, 0, 8, 8};
    ASSERT_TRUE(CRenderEngine::DrawImageString(dib.GetDC(), &w->GetPaintManager(), rc, rc,
                                               Find(*w, L"labeltippic1")->GetBkImage()));
    EXPECT_EQ(dib.GetPixel(4, 4), 0xFF00FF00u);
    kittest::GrabWindow(*w, GRAB_DIR, "cdkey-quoted-picture");
    DestroyWindow(*w);
}
