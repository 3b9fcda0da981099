// The kit's text type and drawing of image descriptions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "KitFixture.h"
#include "TestSkin.h"
#include "duilib/UIlib.h"

using namespace DuiLib;
using kittest::Narrow;

namespace {

TEST(DuiStringTest, FormatTakesWideStringsAndSixtyFourBitNumbers) {
    CDuiString s;
    s.Format(L"file='%s' dest='%d,%d,%d,%d'", L"C:/x/图.png", 99, 34, 131, 66);
    EXPECT_EQ(Narrow(s), "file='C:/x/图.png' dest='99,34,131,66'");
    s.Format(L"%I64d|%I64u|%c|%.2fMB|%5s|%%", static_cast<long long>(-5000000000LL), 18446744073709551615ULL, L'中',
             1.5, L"ab");
    EXPECT_EQ(Narrow(s), "-5000000000|18446744073709551615|中|1.50MB|   ab|%");
    s.Format(L"%S", "narrow");
    EXPECT_EQ(Narrow(s), "narrow");
    // Long results grow the buffer.
    std::wstring big(5000, L'x');
    s.Format(L"<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
}

TEST(DuiStringTest, EditingOperations) {
    CDuiString s(L"MainWnd\\bk_close.png");
    EXPECT_EQ(s.Replace(L"\\", L"/"), 1);
    EXPECT_EQ(Narrow(s), "MainWnd/bk_close.png");
    EXPECT_EQ(s.Find(L'/'), 7);
    EXPECT_EQ(s.Find(L"close"), 11);
    EXPECT_EQ(s.ReverseFind(L'.'), 16);
    EXPECT_EQ(Narrow(s.Left(7)), "MainWnd");
    EXPECT_EQ(Narrow(s.Mid(8, 8)), "bk_close");
    EXPECT_EQ(Narrow(s.Mid(8)), "bk_close.png");
    EXPECT_EQ(Narrow(s.Right(3)), "png");
    EXPECT_TRUE(s.Mid(100).IsEmpty());
    EXPECT_EQ(s.Left(-1).GetLength(), 0);
    EXPECT_EQ(s.GetAt(100), L'\0');
    EXPECT_EQ(CDuiString(L"HotBtn").CompareNoCase(L"hotbtn"), 0);
    EXPECT_NE(CDuiString(L"HotBtn").Compare(L"hotbtn"), 0);
    CDuiString nullText(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(nullText.IsEmpty());
    EXPECT_EQ(CDuiString(L"abc", 2), CDuiString(L"ab"));
    CDuiString sum = CDuiString(L"a") + L"b" + CDuiString(L"c");
    sum += L'd';
    EXPECT_EQ(sum, L"abcd");
}

TEST(ParseTest, RectsColoursAndBooleans) {
    const RECT rc = ParseRect(L"1, 2,3 ,4");
    EXPECT_EQ(rc.left, 1);
    EXPECT_EQ(rc.top, 2);
    EXPECT_EQ(rc.right, 3);
    EXPECT_EQ(rc.bottom, 4);
    const RECT part = ParseRect(L"5");
    EXPECT_EQ(part.left, 5);
    EXPECT_EQ(part.bottom, 0);
    EXPECT_EQ(ParseColor(L"#FFA6A6A6"), 0xFFA6A6A6u);
    EXPECT_EQ(ParseColor(L"#A6A6A6"), 0xFFA6A6A6u);
    EXPECT_EQ(ParseColor(L"0x801E2226"), 0x801E2226u);
    EXPECT_TRUE(ParseBool(L"TRUE"));
    EXPECT_FALSE(ParseBool(L"false"));
    EXPECT_FALSE(ParseBool(L""));
}

// Smooth stretching may move a channel by a step or two.
bool Near(DWORD actual, DWORD expected) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 3) return false;
    }
    return true;
}

class DrawTest : public testing::Test {
protected:
    void SetUp() override { kittest::UseTestSkin(); }
};

// The test picture is 20 × 20 red with a one-pixel blue frame.
TEST_F(DrawTest, NineGridKeepsCornersAndStretchesTheMiddle) {
    CPaintManagerUI pm;
    CDibSection dib(100, 60);
    const RECT rc{0, 0, 100, 60};
    ASSERT_TRUE(CRenderEngine::DrawImageString(dib.GetDC(), &pm, rc, rc, L"file='Test\\pic.png' corner='2,2,2,2'"));
    EXPECT_TRUE(Near(dib.GetPixel(0, 0), 0xFF0000FFu));    // frame corner stays one pixel
    EXPECT_TRUE(Near(dib.GetPixel(99, 30), 0xFF0000FFu));  // right edge
    EXPECT_TRUE(Near(dib.GetPixel(1, 1), 0xFFC80000u));    // inside the frame
    EXPECT_TRUE(Near(dib.GetPixel(50, 30), 0xFFC80000u));
    EXPECT_TRUE(Near(dib.GetPixel(50, 59), 0xFF0000FFu));
}

TEST_F(DrawTest, SourceAndDestPickAndPlaceAPart) {
    CPaintManagerUI pm;
    CDibSection dib(50, 50);
    const RECT rc{0, 0, 50, 50};
    // The red inside of the picture drawn at 10,10 to 20,20 only.
    ASSERT_TRUE(CRenderEngine::DrawImageString(dib.GetDC(), &pm, rc, rc,
                                               L"file='Test/pic.png' source='5,5,15,15' dest='10,10,20,20'"));
    EXPECT_EQ(dib.GetPixel(9, 9), 0u);
    EXPECT_EQ(dib.GetPixel(10, 10), 0xFFC80000u);
    EXPECT_EQ(dib.GetPixel(19, 19), 0xFFC80000u);
    EXPECT_EQ(dib.GetPixel(20, 20), 0u);
    // The modifier's keys replace the description's.
    CDibSection dib2(50, 50);
    ASSERT_TRUE(CRenderEngine::DrawImageString(dib2.GetDC(), &pm, rc, rc, L"file='Test/pic.png'", L"dest='0,0,10,10'"));
    EXPECT_EQ(dib2.GetPixel(5, 5), 0xFFC80000u);
    EXPECT_EQ(dib2.GetPixel(30, 30), 0u);
}

TEST_F(DrawTest, MissingPictureDrawsNothingAndReloadsAfterRemoval) {
    CPaintManagerUI pm;
    CDibSection dib(10, 10);
    const RECT rc{0, 0, 10, 10};
    EXPECT_FALSE(CRenderEngine::DrawImageString(dib.GetDC(), &pm, rc, rc, L"file='Test/none.png'"));
    EXPECT_FALSE(CRenderEngine::DrawImageString(dib.GetDC(), &pm, rc, rc, L""));
    EXPECT_EQ(dib.GetPixel(5, 5), 0u);

    // A picture on disk under an absolute path, replaced under the same name.
    const std::string dir = kittest::MakeTempDir("reload");
    const std::string path = dir + "VerifyCode.png";
    {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(QColor(0, 255, 0));
        ASSERT_TRUE(img.save(QString::fromStdString(path)));
    }
    const CDuiString wpath = CDuiString::FromUtf8(path);
    ASSERT_NE(pm.GetImage(wpath), nullptr);
    {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(QColor(0, 0, 255));
        ASSERT_TRUE(img.save(QString::fromStdString(path)));
    }
    CDibSection before(4, 4);
    CRenderEngine::DrawImageString(before.GetDC(), &pm, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, wpath);
    EXPECT_EQ(before.GetPixel(1, 1), 0xFF00FF00u);  // still the cached picture
    EXPECT_TRUE(pm.RemoveImage(wpath));
    CDibSection after(4, 4);
    CRenderEngine::DrawImageString(after.GetDC(), &pm, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, wpath);
    EXPECT_EQ(after.GetPixel(1, 1), 0xFF0000FFu);
}

// Decoded pictures follow what is built: a picture a control in the tree drew
// stays; one no control holds stays among the recent ones up to their bound in
// bytes and past it is dropped, to be decoded again (from the file as it is
// then) when it is drawn again. A file changed on disk shows which: a cached
// picture keeps its old colour.
TEST_F(DrawTest, PicturesStayWhileAControlUsesThemAndRecentOnesWithinABound) {
    CPaintManagerUI pm;
    const std::string dir = kittest::MakeTempDir("cache");
    // Game pictures: 240 x 110, 103 KB decoded each.
    auto write = [&](const std::string& name, QColor colour) {
        QImage img(240, 110, QImage::Format_ARGB32);
        img.fill(colour);
        return img.save(QString::fromStdString(dir + name));
    };
    auto desc = [&](const std::string& name) { return CDuiString::FromUtf8("file='" + dir + name + "'"); };
    // The colour the picture draws with now (user: the control that draws it, or none).
    auto drawn = [&](const std::string& name, const CControlUI* user) {
        CDibSection dib(4, 4);
        CRenderEngine::DrawImageString(dib.GetDC(), &pm, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, desc(name), nullptr,
                                       user);
        return dib.GetPixel(1, 1);
    };
    const QRgb green = 0xFF00FF00u, blue = 0xFF0000FFu;
    for (const char* name : {"kept.png", "recent.png", "dropped.png"}) ASSERT_TRUE(write(name, QColor(0, 255, 0)));
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(write("other" + std::to_string(i) + ".png", QColor(90, 90, 90)));

    CControlUI kept, recent, dropped;
    kept.SetManager(&pm, nullptr, false);
    recent.SetManager(&pm, nullptr, false);
    dropped.SetManager(&pm, nullptr, false);
    EXPECT_EQ(drawn("kept.png", &kept), green);
    ASSERT_TRUE(kept.DrawImage(CDibSection(4, 4).GetDC(), desc("kept.png"))) << "a control draws as its own user";
    EXPECT_EQ(drawn("dropped.png", &dropped), green);
    pm.ReapObjects(&dropped);  // its control left the tree
    for (int i = 0; i < 57; ++i) EXPECT_EQ(drawn("other" + std::to_string(i) + ".png", nullptr), 0xFF5A5A5Au);
    EXPECT_EQ(drawn("recent.png", &recent), green);
    pm.ReapObjects(&recent);
    for (int i = 57; i < 60; ++i) drawn("other" + std::to_string(i) + ".png", nullptr);

    for (const char* name : {"kept.png", "recent.png", "dropped.png"}) ASSERT_TRUE(write(name, QColor(0, 0, 255)));
    EXPECT_EQ(drawn("kept.png", &kept), green) << "in use: kept, however many came after it";
    EXPECT_EQ(drawn("recent.png", nullptr), green) << "let go lately: among the recent ones";
    EXPECT_EQ(drawn("dropped.png", nullptr), blue) << "past the bound: dropped, and decoded again";
    pm.ReapObjects(&kept);
}

// A picture file is bounded before it is decoded: by its size, then by the
// dimensions its header declares.
TEST_F(DrawTest, PicturesOverTheBoundsAreNotDecoded) {
    CPaintManagerUI pm;
    const std::string dir = kittest::MakeTempDir("bounds");
    auto save = [&](const std::string& name, int width, int height) {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(QColor(0, 0, 255));
        return img.save(QString::fromStdString(dir + name));
    };
    ASSERT_TRUE(save("game.png", 240, 110));
    ASSERT_TRUE(save("square.png", 2048, 2048));
    ASSERT_TRUE(save("wider.png", 2049, 2048));
    {
        // The game's picture with bytes after its end, one past the file bound.
        QFile in(QString::fromStdString(dir + "game.png"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        bytes.resize((8 << 20) + 1, '\0');
        QFile out(QString::fromStdString(dir + "padded.png"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    const struct {
        const char* name;
        bool decoded;
    } cases[] = {
        {"game.png", true},     // a game's picture
        {"square.png", true},   // 2048 x 2048: the most pixels a picture may have
        {"wider.png", false},   // one column more
        {"padded.png", false},  // a file over 8 MiB
    };
    for (const auto& c : cases)
        EXPECT_EQ(pm.GetImage(CDuiString::FromUtf8(dir + c.name)) != nullptr, c.decoded) << c.name;
}

TEST(AttributeEscapeTest, EveryTextComesBackFromAQuotedValue) {
    const wchar_t* const texts[] = {
        L"",
        L"plain/path.png",
        L"O'Brien",
        L"say \"hi\"",
        L"both ' and \" and & too",
        L"&apos;&quot;&amp;",  // written literally: stays literal
        L"&lt; &unknown; & ;",
        L"/home/玩家 1/Users/a'b\"c/LocalGameImage/1.png",
        L"x = 'y' z=\"w\"",
    };
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(Narrow(text));
        const CDuiString escaped = EscapeAttributeValue(text);
        EXPECT_LT(escaped.Find(L'\''), 0);
        EXPECT_LT(escaped.Find(L'"'), 0);
        // Within either quote, and within an image description inside an
        // attribute list, escaped once more as a whole.
        for (const wchar_t* quote : {L"'", L"\""}) {
            CControlUI c;
            c.ApplyAttributeList(CDuiString(L"name=") + quote + escaped + quote + L" tooltip='tip'");
            EXPECT_EQ(Narrow(c.GetName()), Narrow(text));
            EXPECT_EQ(Narrow(c.GetToolTip()), "tip");  // the next pair still parses
        }
        const CDuiString image = CDuiString(L"file='") + escaped + L"' source='0,0,4,4'";
        CControlUI c;
        c.ApplyAttributeList(CDuiString(L"bkimage=\"") + EscapeAttributeValue(image) + L"\"");
        EXPECT_EQ(Narrow(c.GetBkImage()), Narrow(image));
    }
}

// A picture under a folder whose name has an apostrophe, a double quote, a
// blank and an ampersand, as a user's folder may: drawn from its escaped path,
// directly and from an attribute list.
TEST_F(DrawTest, APictureUnderAFolderWithQuotesShows) {
    const std::string dir = kittest::MakeTempDir("quotes") + "Users/O'Brien \"Q\" & co/LocalGameImage/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    const std::string path = dir + "1.png";
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(QColor(0, 255, 0));
    ASSERT_TRUE(img.save(QString::fromStdString(path)));
    const CDuiString image =
        CDuiString(L"file='") + EscapeAttributeValue(CDuiString::FromUtf8(path)) + L"' dest='2,2,6,6'";

    CPaintManagerUI pm;
    CDibSection dib(8, 8);
    const RECT rc{0, 0, 8, 8};
    ASSERT_TRUE(CRenderEngine::DrawImageString(dib.GetDC(), &pm, rc, rc, image));
    EXPECT_EQ(dib.GetPixel(3, 3), 0xFF00FF00u);
    EXPECT_EQ(dib.GetPixel(0, 0), 0u);  // dest, after the path, was read too

    CControlUI tile;
    tile.ApplyAttributeList(CDuiString(L"bkimage=\"") + EscapeAttributeValue(image) + L"\"");
    CDibSection fromList(8, 8);
    ASSERT_TRUE(CRenderEngine::DrawImageString(fromList.GetDC(), &pm, rc, rc, tile.GetBkImage()));
    EXPECT_EQ(fromList.GetPixel(3, 3), 0xFF00FF00u);
}

TEST_F(DrawTest, TextIsCutWithAnEllipsisOnOneLine) {
    CPaintManagerUI pm;
    const SIZE whole = CRenderEngine::GetTextSize(nullptr, &pm, L"这里没有游戏哦!可以去商店逛逛", -1, DT_SINGLELINE);
    EXPECT_GT(whole.cx, 100);
    EXPECT_GT(whole.cy, 8);
    RECT rc{0, 0, 60, 20};
    CRenderEngine::DrawText(nullptr, &pm, rc, L"这里没有游戏哦!可以去商店逛逛", 0, -1,
                            DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(rc.right - rc.left, 60);
}

}  // namespace
