// The lo_ helpers: code page, wide and UTF-8 conversions and URL coding.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "comm/TextConvert.h"

namespace {

// Owns a buffer handed out by an lo_ function.
template <class Char>
struct Out {
    // Starts null so that a refused or failed call leaves nothing to free; several tests check
    // that p is still null afterwards.
    Char* p = nullptr;
    // Releases with std::free, so these tests treat every lo_ result buffer as coming from the
    // malloc family, which the usable-size check below also assumes.
    ~Out() { std::free(p); }
    // Overloading unary & lets &w go straight to an lo_ function expecting Char**, so the result
    // lands in p; the Out object's own address cannot be taken this way.
    Char** operator&() { return &p; }
};

template <class Char>
std::basic_string<Char> Text(const Char* p, int units) {
    // An explicit length keeps embedded zeros, as in the decoded "a%00b", and leaves out the
    // terminator; units counts characters, not bytes.
    return std::basic_string<Char>(p, static_cast<size_t>(units));
}

TEST(TextConvert, NullAndEmptyInputsGiveNothing) {
    {
        Out<wchar_t> w;
        EXPECT_EQ(lo_C2W(&w, ""), 0);
        EXPECT_EQ(w.p, nullptr);
        EXPECT_EQ(lo_C2W(&w, nullptr), 0);
        EXPECT_EQ(lo_Utf82W(&w, nullptr), 0);
        EXPECT_EQ(w.p, nullptr);
        EXPECT_EQ(lo_UrlDecode(&w, "", 0), 0);
        EXPECT_EQ(lo_UrlEncode(&w, "", 5), 0);
        EXPECT_EQ(lo_UrlEncodeEx(&w, nullptr, 5), 0);
        EXPECT_EQ(w.p, nullptr);
    }
    {
        Out<char> c;
        EXPECT_EQ(lo_W2C(&c, L""), 0);
        EXPECT_EQ(lo_W2C(&c, nullptr), 0);
        EXPECT_EQ(lo_W2Utf8(&c, L""), 0);
        EXPECT_EQ(lo_C2Utf8(&c, ""), 0);
        EXPECT_EQ(lo_Utf82C(&c, nullptr), 0);
        EXPECT_EQ(lo_UrlDecodeA(&c, "", 0), 0);
        EXPECT_EQ(lo_UrlDecodeA(&c, nullptr, 3), 0);
        EXPECT_EQ(lo_UrlEncodeA(&c, "", -1), 0);
        EXPECT_EQ(c.p, nullptr);
    }
    // A null result pointer is refused instead of written through.
    EXPECT_EQ(lo_C2W(nullptr, "abc"), 0);
    EXPECT_EQ(lo_W2C(nullptr, L"abc"), 0);
    EXPECT_EQ(lo_UrlEncodeA(nullptr, "abc", 0), 0);
    EXPECT_EQ(lo_UrlDecode(nullptr, "abc", 0), 0);
}

// Unlike lo_C2W, which gives 0 and no buffer for "", this call hands out a one-unit buffer holding
// only the terminator and returns 1.
TEST(TextConvert, Utf82WTurnsEmptyTextIntoAnEmptyBuffer) {
    Out<wchar_t> w;
    EXPECT_EQ(lo_Utf82W(&w, ""), 1);
    ASSERT_NE(w.p, nullptr);
    EXPECT_EQ(w.p[0], L'\0');
}

struct WideCase {
    const char* input;
    std::wstring expected;  // without the terminator
};

TEST(TextConvert, NarrowToWide) {
    const WideCase cases[] = {
        {"ab", L"ab"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},    // two CJK characters
        {"\xC3\xA4x", L"\u00E4x"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},              // above U+FFFF: one wchar_t
        {"a\xFF" "b", L"a\uFFFD" L"b"},                   // invalid byte
        {"\xE4\xB8", L"\uFFFD\uFFFD"},                    // cut sequence
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                    // over-long form
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},          // encoded surrogate
    };
    for (const auto& c : cases) {
        for (auto* fn : {&lo_C2W, &lo_Utf82W}) {
            Out<wchar_t> w;
            // n counts the terminator, so "ab" gives 3.
            const int n = fn(&w, c.input);
            // A worked case: "\xC0\xAF" yields one U+FFFD per byte, so expected has size 2 and n
            // must be 3.
            ASSERT_EQ(n, static_cast<int>(c.expected.size()) + 1) << c.input;
            EXPECT_EQ(Text(w.p, n - 1), c.expected);
            EXPECT_EQ(w.p[n - 1], L'\0');
            // Reads one unit past the counted terminator, which these tests expect to be a second
            // zero.
            EXPECT_EQ(w.p[n], L'\0');  // the spare unit
            // For "ab", n is 3, so the block must hold at least 4 wide units: the text, the
            // terminator and the spare unit.
            EXPECT_GE(malloc_usable_size(w.p), (n + 1) * sizeof(wchar_t));
        }
    }
}

struct NarrowCase {
    std::wstring input;
    std::string expected;
};

TEST(TextConvert, WideToNarrow) {
    const NarrowCase cases[] = {
        {L"ab", "ab"},
        {L"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},  // lone surrogate
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        for (auto* fn : {&lo_W2C, &lo_W2Utf8}) {
            Out<char> s;
            const int n = fn(&s, c.input.c_str());
            // The lone surrogate becomes the three bytes of U+FFFD, so n is 4 there.
            ASSERT_EQ(n, static_cast<int>(c.expected.size()) + 1);
            EXPECT_EQ(Text(s.p, n - 1), c.expected);
            EXPECT_EQ(s.p[n - 1], '\0');
        }
    }
}

TEST(TextConvert, NarrowToNarrowRepairsInvalidSequences) {
    for (auto* fn : {&lo_C2Utf8, &lo_Utf82C}) {
        Out<char> s;
        // The literal is split so that \xFF does not swallow the b; the result is 1 + 3 + 1 bytes
        // plus the terminator, giving 6.
        EXPECT_EQ(fn(&s, "a\xFF" "b"), 6);
        EXPECT_EQ(std::string(s.p), "a\xEF\xBF\xBD" "b");
        Out<char> t;
        EXPECT_EQ(fn(&t, "\xE4\xB8\xAD"), 4);
        EXPECT_EQ(std::string(t.p), "\xE4\xB8\xAD");
    }
}

struct UrlCase {
    const char* input;
    int length;
    int result;
    std::string expected;  // ignored when result is -1
};

// Unlike the conversions, the URL decoder returns the length without the terminator, and a length
// of 0 means up to the terminating zero.
TEST(TextConvert, UrlDecodeA) {
    const UrlCase cases[] = {
        {"a%41", 0, 2, "aA"},
        {"a%41", 4, 2, "aA"},
        {"a%41", 3, -1, ""},           // the escape is cut by the length
        {"a%4", 0, -1, ""},
        {"a%", 0, -1, ""},
        {"a+b", 0, 3, "a+b"},          // a plus sign stays
        {"%2f%2F", 0, 2, "//"},
        {"%E4%B8%AD", 0, 3, "\xE4\xB8\xAD"},
        {"%zz1", 0, 4, "%zz1"},        // not an escape: kept
        {"a%00b", 0, 3, std::string("a\0b", 3)},
        {"abc", 100, 3, "abc"},        // a length past the text stops at its end
        {"abcdef", 2, 2, "ab"},
    };
    for (const auto& c : cases) {
        Out<char> s;
        const int n = lo_UrlDecodeA(&s, c.input, c.length);
        EXPECT_EQ(n, c.result) << c.input << " / " << c.length;
        // A cut or incomplete escape yields -1 and no buffer, so there is nothing to compare.
        if (c.result < 0) {
            EXPECT_EQ(s.p, nullptr);
            continue;
        }
        ASSERT_NE(s.p, nullptr);
        EXPECT_EQ(Text(s.p, n), c.expected);
        // The terminator follows the counted bytes even when the decoded text holds a zero of its
        // own.
        EXPECT_EQ(s.p[n], '\0');
    }
}

TEST(TextConvert, UrlDecodeToWide) {
    Out<wchar_t> w;
    // The three UTF-8 bytes become one wchar_t, so "中+x" is three units plus the terminator,
    // giving 4.
    EXPECT_EQ(lo_UrlDecode(&w, "%E4%B8%AD+x", 0), 4);
    EXPECT_EQ(std::wstring(w.p), L"\u4E2D+x");
    Out<wchar_t> cut;
    EXPECT_EQ(lo_UrlDecode(&cut, "x%4", 0), -1);
    EXPECT_EQ(cut.p, nullptr);
}

TEST(TextConvert, UrlEncodeA) {
    const UrlCase cases[] = {
        {"a b/c", 0, 9, "a%20b%2Fc"},
        {"(x)", 0, 3, "(x)"},
        {"-_.!~*'()", 0, 9, "-_.!~*'()"},
        {"a+b=c&d", 0, 13, "a%2Bb%3Dc%26d"},
        {"\xE4\xB8\xAD", 0, 9, "%E4%B8%AD"},
        {"abcdef", 3, 3, "abc"},
        {"ab", 10, 2, "ab"},  // stops at the terminating zero
    };
    for (const auto& c : cases) {
        Out<char> s;
        // Like the decoder, the narrow encoder leaves the terminator out of its count: "a%20b%2Fc"
        // gives 9.
        const int n = lo_UrlEncodeA(&s, c.input, c.length);
        EXPECT_EQ(n, c.result) << c.input;
        ASSERT_NE(s.p, nullptr);
        EXPECT_EQ(std::string(s.p), c.expected);
    }
}

TEST(TextConvert, UrlEncodeToWideAndStrict) {
    Out<wchar_t> plain;
    // The wide encoder counts the terminator: "(x)%20y" is 7 units plus 1, giving 8.
    EXPECT_EQ(lo_UrlEncode(&plain, "(x) y", 0), 8);
    EXPECT_EQ(std::wstring(plain.p), L"(x)%20y");
    Out<wchar_t> strict;
    // The Ex form also escapes the parentheses and marks that the plain form keeps.
    EXPECT_EQ(lo_UrlEncodeEx(&strict, "(x)", 0), 8);
    EXPECT_EQ(std::wstring(strict.p), L"%28x%29");
    Out<wchar_t> marks;
    lo_UrlEncodeEx(&marks, "-_.!~*'", 0);
    EXPECT_EQ(std::wstring(marks.p), L"%2D%5F%2E%21%7E%2A%27");
    Out<wchar_t> wide;
    // "a%E4%B8%AD" is 10 units plus the terminator, giving 11.
    EXPECT_EQ(lo_UrlEncodeEx(&wide, "a\xE4\xB8\xAD", 0), 11);
    EXPECT_EQ(std::wstring(wide.p), L"a%E4%B8%AD");
}

}  // namespace
