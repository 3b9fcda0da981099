/*
 * Checks GetFileMd5, which gives a 32-character lowercase hex digest, or an empty string for a
 * missing path or a folder. Also checks CheckFileMd5, which gives 1 only on a match that ignores
 * case and 0 otherwise.
 */
#include "host/FileMd5.h"

#include "TestFolder.h"
#include "util/Security.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

namespace {

// Turns the UTF-8 paths from TestFolder into the wide strings the digest functions take.
std::wstring W(const std::string& s) { return Util::StringEncoding::fromUtf8(s); }

TEST(FileMd5, DigestsAndComparison) {
    TestFolder dir;
    TestFolder::Write(dir.file("empty"), "");
    TestFolder::Write(dir.file("abc"), "abc");
    // Larger than any read block, with every byte value.
    std::string big;
    // Since 7 and 256 share no factor, every 256 consecutive values of i*7 cover all byte values.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        big += static_cast<char>(i * 7);
    TestFolder::Write(dir.file("big"), big);

    EXPECT_EQ(GetFileMd5(W(dir.file("empty"))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(GetFileMd5(W(dir.file("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    // No literal is given here, so the streamed result is held against the in-memory digest of the
    // same bytes.
    EXPECT_EQ(GetFileMd5(W(dir.file("big"))), Util::USecurityTools::md5(big));
    EXPECT_EQ(GetFileMd5(W(dir.file("missing"))), "");
    EXPECT_EQ(GetFileMd5(W(dir.path())), "");  // a folder is not a file

    struct Case {
        const char* file;
        const wchar_t* expected;
        int result;
    } cases[] = {
        {"abc", L"900150983cd24fb0d6963f7d28e17f72", 1},
        {"abc", L"900150983CD24FB0D6963F7D28E17F72", 1},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72 ", 0},
        {"abc", L"900150983cd24fb0d6963f7d28e17f7", 0},
        {"abc", L"", 0},
        {"empty", L"D41D8CD98F00B204E9800998ECF8427E", 1},
        {"missing", L"d41d8cd98f00b204e9800998ecf8427e", 0},
    };
    // A space, a missing last digit or an empty text each fail the match. A missing file fails
    // even with the empty content's digest.
    for (const Case& c : cases)
        EXPECT_EQ(CheckFileMd5(W(dir.file(c.file)), c.expected), c.result) << c.file;
}

}  // namespace
