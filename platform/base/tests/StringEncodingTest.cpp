#include "util/StringEncoding.h"

#include <gtest/gtest.h>

#include <utility>

using Util::StringEncoding;
using Util::StringUtil;

namespace {

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

class Utf8RoundTrip : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8RoundTrip, ConvertsBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(StringEncoding::fromUtf8(c.utf8), c.wide);
    EXPECT_EQ(StringEncoding::toUtf8(c.wide), c.utf8);
    EXPECT_EQ(StringEncoding::utf8ToUnicode(c.utf8.c_str()), c.wide);
    EXPECT_EQ(StringEncoding::unicodeToMbcs(c.wide.c_str()), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8RoundTrip,
    ::testing::Values(Utf8Case{"empty", "", L""},
                      Utf8Case{"ascii", "game 42", L"game 42"},
                      Utf8Case{"latin", "caf\xC3\xA9", L"caf\u00E9"},
                      Utf8Case{"chinese", "\xE7\x89\x88\xE6\x9C\xAC\xE5\x8F\xB7", L"\u7248\u672C\u53F7"},
                      Utf8Case{"astral", "\xF0\x9F\x8E\xAE", L"\U0001F3AE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringEncoding, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(StringEncoding::fromUtf8("a\xFF" "b"), L"a\uFFFD" L"b");
    EXPECT_EQ(StringEncoding::fromUtf8("\xC3"), L"\uFFFD");               // cut sequence
    EXPECT_EQ(StringEncoding::fromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");     // overlong '/'
    EXPECT_EQ(StringEncoding::fromUtf8("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(StringEncoding, NullInputGivesEmptyText) {
    EXPECT_EQ(StringEncoding::unicodeToUtf8(nullptr), "");
    EXPECT_EQ(StringEncoding::mbcsToUnicode(nullptr), L"");
}

TEST(StringEncoding, Utf16UsesSurrogatePairsAboveBmp) {
    const std::u16string u = StringEncoding::toUtf16(L"a\U0001F3AE");
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(u[1], 0xD83C);
    EXPECT_EQ(u[2], 0xDFAE);
    EXPECT_EQ(StringEncoding::fromUtf16(u), L"a\U0001F3AE");
}

TEST(StringEncoding, Utf8PrefixNeverSplitsACharacter) {
    const std::string text = "ab\xE7\x89\x88";  // "ab" + one 3-byte character
    EXPECT_EQ(StringEncoding::utf8Prefix(text, 5), text);
    EXPECT_EQ(StringEncoding::utf8Prefix(text, 4), "ab");
    EXPECT_EQ(StringEncoding::utf8Prefix(text, 3), "ab");
    EXPECT_EQ(StringEncoding::utf8Prefix(text, 2), "ab");
    EXPECT_EQ(StringEncoding::utf8Prefix(text, 0), "");
}

struct PercentCase {
    const char* name;
    std::string bytes;
    std::string alsoKeep;
    std::string encoded;
};

class PercentEncode : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentEncode, KeepsOnlyUnreservedAndTheGivenCharacters) {
    const auto& c = GetParam();
    EXPECT_EQ(StringEncoding::percentEncode(c.bytes, c.alsoKeep), c.encoded);
}

INSTANTIATE_TEST_SUITE_P(Values, PercentEncode,
    ::testing::Values(PercentCase{"empty", "", "", ""},
                      PercentCase{"unreserved", "Az09-_.~", "", "Az09-_.~"},
                      // What could add a parameter or cut the address.
                      PercentCase{"delimiters", "a&b=c#d?e/f+g h%", "", "a%26b%3Dc%23d%3Fe%2Ff%2Bg%20h%25"},
                      PercentCase{"utf8", "\xE7\x89\x88", "", "%E7%89%88"},
                      PercentCase{"control", std::string("a\0\n", 3), "", "a%00%0A"},
                      PercentCase{"kept path", "/a b/c:d", "/", "/a%20b/c%3Ad"},
                      PercentCase{"kept colon", "status:503/x", ":", "status:503%2Fx"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(StringUtil, TrimLineDropsBlanksAroundAndTheCarriageReturnOfCrlf) {
    // (line, what is left of it)
    const std::pair<const char*, const char*> cases[] = {
        {"  key = value\t", "key = value"},
        {"value\r", "value"},
        {"value \t\r", "value"},
        {"\rvalue", "\rvalue"},  // a carriage return is only a line ending at the end
        {"a \t b", "a \t b"},
        {" \t\r", ""},
        {"", ""},
    };
    for (const auto& [line, left] : cases) EXPECT_EQ(StringUtil::trimLine(line), left) << line;
}

}  // namespace
