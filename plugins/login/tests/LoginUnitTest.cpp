// The login plug-in's pure parts: the RTF reader of the licence window, the
// activation address, the saved token's split, the account-name check and the
// progress frames.
#include "LicenseWnd.h"
#include "LoginFrameWnd.h"
#include "duilib/UIRichEdit.h"
#include "LoginHosts.h"
#include "LoginWndCore.h"
#include "RtfReader.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using TvrLoginWnd::ReadRtf;
using TvrLoginWnd::RtfRun;

// Each case lists the expected runs as text with bold and italic flags; adjacent characters of the
// same style form one run.
TEST(RtfReader, TextStylesAndEscapes) {
    struct Case {
        const char* name;
        const char* rtf;
        std::vector<RtfRun> runs;
    };
    const Case cases[] = {
        {"plain paragraphs", R"({\rtf1\ansi Hello\par World})", {{L"Hello\nWorld", false, false}}},
        {"bold and italic groups, then plain again",
         R"({\rtf1 a{\b b{\i c}}\b0 d\i e\plain f})",
         {{L"a", false, false}, {L"b", true, false}, {L"c", true, true}, {L"d", false, false}, {L"e", false, true},
          {L"f", false, false}}},
        {"a control word ends at its delimiting blank", R"({\rtf1\b  x})", {{L" x", true, false}}},
        {"literal braces and backslash", R"({\rtf1 \{a\}\\})", {{L"{a}\\", false, false}}},
        {"unicode with its one-character fallback", R"({\rtf1 \u20013?\u25991?!})", {{L"中文!", false, false}}},
        {"negative unicode and a two-character fallback", R"({\rtf1\uc2 \u-29778??x})", {{L"议x", false, false}}},
        {"a \\'hh fallback counts as one character", R"({\rtf1 \u8220\'93q})", {{L"\u201Cq", false, false}}},
        {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", {{L"\U0001F600", false, false}}},
        {"\\'hh in Windows-1252 when no code page is declared", R"({\rtf1\ansi caf\'e9})",
         {{L"café", false, false}}},
        {"\\'hh pairs in the declared code page 936", R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})",
         {{L"中文", false, false}}},
        {"destinations without text are skipped",
         R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}{\*\generator x;}{\info{\title t}}Body})",
         {{L"Body", false, false}}},
        {"tabs and line breaks", "{\\rtf1 a\\tab b\\line c\r\nd}", {{L"a\tb\ncd", false, false}}},
    };
    // Every well-formed input must read without an error and give exactly the listed runs.
    for (const Case& c : cases) {
        const auto doc = ReadRtf(c.rtf);
        EXPECT_EQ(doc.error, "") << c.name;
        EXPECT_EQ(doc.runs, c.runs) << c.name;
    }
}

// For broken input only the plain text is compared: what was read before the break must survive.
TEST(RtfReader, MalformedInputKeepsWhatWasRead) {
    struct Case {
        const char* name;
        std::string rtf;
        std::wstring text;
    };
    const Case cases[] = {
        {"ends inside a group", R"({\rtf1 one\par two)", L"one\ntwo"},
        {"closes a group never opened", R"(\rtf1 a} b)", L"a"},
        {"cut inside \\'", R"({\rtf1 ab\')", L"ab"},
        {"cut after a backslash", "{\\rtf1 ab\\", L"ab"},
        {"not RTF at all", "just text", L"just text"},
        {"nesting without end", std::string(100000, '{') + "x", L""},
        {"an empty file", "", L""},
        {"a bad hex escape is dropped", R"({\rtf1 a\'zzb})", L"ab"},
    };
    for (const Case& c : cases) {
        const auto doc = ReadRtf(c.rtf);
        EXPECT_EQ(doc.PlainText(), c.text) << c.name;
        // The bad hex escape case is the only one expected to read without an error; every other
        // case must set one.
        if (std::string(c.name) != "a bad hex escape is dropped") EXPECT_NE(doc.error, "") << c.name;
    }
}

TEST(RtfReader, TheShippedAgreementReadsWhole) {
    // TVR_BIN_DIR must name the program folder; binary mode passes the bytes to the reader
    // unchanged.
    std::ifstream in(std::string(std::getenv("TVR_BIN_DIR")) + "/eula.rtf", std::ios::binary);
    ASSERT_TRUE(in) << "eula.rtf beside the program";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = ReadRtf(bytes);
    EXPECT_EQ(doc.error, "");
    const std::wstring text = doc.PlainText();
    EXPECT_EQ(text.find(L"Tolvaren 用户服务协议"), 0u);
    EXPECT_NE(text.find(L"点击“同意”即表示"), std::wstring::npos);
    ASSERT_FALSE(doc.runs.empty());
    EXPECT_TRUE(doc.runs.front().bold) << "the title is bold";
    EXPECT_EQ(text.find(L'?'), std::wstring::npos) << "no fallback character shows";
}

// Settings for the address tests; each case writes its own file and reloads.
void UseSettings(const std::string& lines) {
    // The test reads its settings from XDG_CONFIG_HOME; Reload makes the next reads see the file
    // just written.
    const std::filesystem::path dir = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "tolvaren";
    std::filesystem::create_directories(dir);
    // The temporary stream is flushed and closed at the end of this statement, before Reload runs.
    std::ofstream(dir / "settings.ini") << lines;
    Util::Settings::Reload();
}

TEST(ActivationAddress, PercentEncodesNameAndPasswordAndCutsTheAddress) {
    UseSettings("RegistrationHost=https://reg.example:8443\n");
    struct Case {
        std::wstring name;
        std::wstring password;
        std::string query;
    };
    // Unreserved characters (-, _, ., ~, letters and digits) pass unchanged. Others become %XX:
    // '&' becomes %26, '#' becomes %23, and a space becomes %20, not '+'.
    const Case cases[] = {
        {L"demo", L"plain-_.~09", "user_name=demo&user_pass=plain-_.~09&flag=1"},
        {L"demo", L"a&b#c+d e", "user_name=demo&user_pass=a%26b%23c%2Bd%20e&flag=1"},
        {L"x/y", L"%=?", "user_name=x%2Fy&user_pass=%25%3D%3F&flag=1"},
        {L"demo", L"", "user_name=demo&user_pass=&flag=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TvrLoginWnd::ActivationAddress(c.name, c.password),
                  "https://reg.example:8443/user/activation/check.do?" + c.query);
    // Non-ASCII text goes out as the system code page's bytes.
    EXPECT_EQ(TvrLoginWnd::PercentEncode("\xC3\xA9"), "%C3%A9");

    // The 2000 '&' characters each become "%26", far past the limit, so the address is cut to 1023
    // characters with its prefix intact.
    const std::string longAddress = TvrLoginWnd::ActivationAddress(L"demo", std::wstring(2000, L'&'));
    EXPECT_EQ(longAddress.size(), 1023u);
    EXPECT_EQ(longAddress.rfind("https://reg.example:8443/user/activation/check.do?user_name=demo&user_pass=%26", 0), 0u);

    // The address carries the password: without HTTPS there is none.
    for (const char* host : {"RegistrationHost=http://reg.example\n", "RegistrationHost=reg.example\n"}) {
        // Both a plain http host and a host without a scheme must give an empty address.
        UseSettings(host);
        EXPECT_EQ(TvrLoginWnd::ActivationAddress(L"demo", L"pw"), "") << host;
    }
}

TEST(LoginHosts, SchemesOfTheHostSettings) {
    UseSettings("AccountHost=http://acc.example:81/\nPlayerZoneHost=zone.example\nPortalDomain=mail.example\n");
    // An http account host becomes https and loses its trailing slash, while a bare player zone
    // host gets http.
    EXPECT_EQ(TvrLoginWnd::AccountBase(), "https://acc.example:81") << "the account host is never plain HTTP";
    EXPECT_EQ(TvrLoginWnd::PlayerZoneBase(), "http://zone.example");
    EXPECT_EQ(TvrLoginWnd::PortalDomain(), L"mail.example");
    UseSettings("");
    // With an empty settings file, the account base falls back to a local default.
    EXPECT_EQ(TvrLoginWnd::AccountBase(), "https://127.0.0.1:18443");
}

TEST(SavedToken, SplitsIntoThreePartsOrNone) {
    struct Case {
        std::wstring token;
        std::array<std::wstring, 3> parts;
    };
    // With the separator "#|#", the third part takes the rest of the token. A token without a
    // separator, or with empty parts, gives three empty strings.
    const Case cases[] = {
        {L"a#|#b#|#c", {L"a", L"b", L"c"}},
        {L"a#|#b#|#c#|#d", {L"a", L"b", L"c#|#d"}},
        {L"a#|#b", {L"a", L"", L""}},
        {L"abc", {L"", L"", L""}},
        {L"#|##|#", {L"", L"", L""}},
    };
    for (const Case& c : cases) EXPECT_EQ(CLoginWndCore::SplitToken(c.token), c.parts);
}

TEST(AccountName, CheckTable) {
    struct Case {
        const wchar_t* name;
        int result;
    };
    // 0 for names starting with an ASCII letter or underscore and using only letters, digits and
    // underscores. 1 for a leading ASCII digit. 2 for any other character, so "1abc" gives 1 but
    // the full-width "１abc" gives 2.
    const Case cases[] = {
        {L"abc_12", 0}, {L"_x", 0},    {L"A", 0},       {L"1abc", 1},    {L"9", 1},
        {L"ab-c", 2},   {L"-ab", 2},   {L"中文", 2},     {L"ab中", 2},     {L"a b", 2},
        {L"é", 2},      {L"aé", 2},    {L"１abc", 2},    {L"a.b", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(CLoginFrameWnd::CheckUserName(c.name), c.result);
}

// The licence window's attribute list, exactly as written, sets its colours.
TEST(LicenceTextArea, TheAttributeListIsReadAsWritten) {
    // A stock rich-edit control, with no window, is enough to check how the attribute list is
    // parsed.
    DuiLib::CRichEditUI edit;
    edit.ApplyAttributeList(CLicenseWnd::kTextAttributes);
    EXPECT_EQ(edit.GetName(), L"licensetext");
    // The expected value is the colour "#FFe7e7e7" read as hex, alpha included.
    EXPECT_EQ(edit.GetTextColor(), 0xFFE7E7E7u) << "\"=#FFe7e7e7\" is a colour";
    EXPECT_TRUE(edit.IsReadOnly());
    EXPECT_EQ(edit.GetFont(), 1);
}

TEST(ProgressFrames, TwelveFramesAcrossTheStrip) {
    // Each frame is 34 pixels wide, so frame n spans x from 34n to 34(n+1); frame 11, the last of
    // twelve, spans 374 to 408.
    EXPECT_EQ(ProgressFrameImage(0), L"file='res/progress.png' source='0,0,34,34' ");
    EXPECT_EQ(ProgressFrameImage(1), L"file='res/progress.png' source='34,0,68,34'");
    EXPECT_EQ(ProgressFrameImage(11), L"file='res/progress.png' source='374,0,408,34'");
}

}  // namespace
