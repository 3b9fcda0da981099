// The configuration check's verdict rule and each row's rule, as tables, and
// the requirement and machine texts.
#include "dialogs/CheckRules.h"
#include "sysinfo/SysInfo.h"
#include "util/StringEncoding.h"

#include <gtest/gtest.h>

using namespace CheckRules;

namespace {
// Turns a verdict into a name so EXPECT_STREQ failures read as words; any value outside the five
// enumerators gives "?".
const char* Name(Verdict v)
{
    switch (v) {
    case Verdict::Recommended:
        return "recommended";
    case Verdict::Standard:
        return "standard";
    case Verdict::Failed:
        return "failed";
    case Verdict::Unknown:
        return "unknown";
    case Verdict::NotComparable:
        return "not comparable";
    }
    return "?";
}
}  // namespace

// Judge compares a machine value against the standard and recommended values, where the fourth
// argument is the value that means "no requirement".
TEST(CheckRules, VerdictRule)
{
    const struct {
        int64_t local, standard, recommended, none;
        Verdict verdict;
    } cases[] = {
        {5, -1, -1, -1, Verdict::Recommended},  // no requirement at all
        {0, 0, 0, 0, Verdict::Recommended},
        {8, 4, 8, -1, Verdict::Recommended},  // equal meets
        {7, 4, 8, -1, Verdict::Standard},
        {3, 4, 8, -1, Verdict::Failed},
        {3, -1, 8, -1, Verdict::Failed},  // no standard and below the recommended
        {9, -1, 8, -1, Verdict::Recommended},
        {5, 4, -1, -1, Verdict::Standard},  // no recommended
        {3, 4, -1, -1, Verdict::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.local << " vs " << c.standard << "/" << c.recommended);
        // A value equal to a requirement meets it; with no standard, a value below the recommended
        // one fails rather than passing as standard.
        EXPECT_STREQ(Name(Judge(c.local, c.standard, c.recommended, c.none)), Name(c.verdict));
    }
}

TEST(CheckRules, RowRules)
{
    // Sizes are built in bytes, while requirements are in megabytes.
    constexpr uint64_t GiB = uint64_t{1} << 30, MiB = uint64_t{1} << 20;
    // Scores: a machine value not read is unknown; one read that the list
    // lacks cannot be compared; neither is met nor failed.
    const struct {
        bool read;
        int local, standard, recommended;
        const char* verdict;
    } scores[] = {
        {false, -1, 900, 1000, "unknown"},
        {false, 950, 900, 1000, "unknown"},  // a blank name the list happens to hold
        {true, -1, 900, 1000, "not comparable"},
        {true, -1, -1, -1, "not comparable"},
        {true, 950, 900, 1000, "standard"},
        {true, 100, 900, -1, "failed"},
        {true, 100, -1, -1, "recommended"},  // requirements the list lacks
    };
    // ScoreRow checks the read flag first: an unread value is unknown even when its score is in
    // the list (950 here); a read value scoring -1 cannot be compared.
    for (const auto& c : scores) {
        SCOPED_TRACE(testing::Message() << c.read << " " << c.local << " vs " << c.standard << "/" << c.recommended);
        EXPECT_STREQ(Name(ScoreRow(c.read, c.local, c.standard, c.recommended)), c.verdict);
    }
    // Memory and disk in bytes against megabytes.
    const struct {
        uint64_t bytes;
        int64_t standard, recommended;
        const char* verdict;
    } sizes[] = {
        {8 * GiB, 2048, 4096, "recommended"}, {3 * GiB, 2048, 4096, "standard"},
        {1536 * MiB, 2048, 4096, "failed"},   {1536 * MiB, 0, 0, "recommended"},
        {0, 2048, 4096, "unknown"},           {0, 0, 0, "unknown"},
        {2 * GiB, 2048, 0, "standard"},
        {2 * GiB - 1, 2048, 0, "failed"},
    };
    // Zero bytes counts as not read and is unknown even with no requirement; exactly 2 GiB meets
    // 2048 MB, but one byte less fails.
    for (const auto& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.bytes << " vs " << c.standard << "/" << c.recommended);
        EXPECT_STREQ(Name(SizeRow(c.bytes, c.standard, c.recommended)), c.verdict);
    }
}

TEST(CheckRules, OperatingSystemRow)
{
    const struct {
        const wchar_t* name;
        const wchar_t* key;
    } keys[] = {{L"Microsoft Windows 7 Ultimate", L"Windows 7"},
                {L"Microsoft Windows XP Professional", L"Windows XP"},
                {L"Microsoft Windows 8.1 Pro", L"Windows 8"},
                {L"Microsoft Windows Vista Home", L"Windows Vista"},
                {L"Debian GNU/Linux 12 (bookworm)", L"Debian GNU/Linux 12 (bookworm)"},
                {L"", L""}};
    // OsKey reduces a Windows name to "Windows" plus its version ("8.1 Pro" gives "Windows 8"),
    // keeps other names whole and leaves the empty name empty.
    for (const auto& k : keys)
        EXPECT_EQ(OsKey(k.name), k.key);

    const struct {
        const wchar_t* name;
        const wchar_t* standard;
        const wchar_t* recommended;
        const char* verdict;
    } rows[] = {
        {L"Microsoft Windows 7 Ultimate", L"Windows XP,Windows 7", L"Windows 8", "standard"},
        {L"Microsoft Windows 7 Ultimate", L"Windows XP,Windows 7", L"Windows 7,Windows 8", "recommended"},
        {L"Microsoft Windows 7 Ultimate", L"Windows XP", L"Windows 8", "failed"},
        {L"Microsoft Windows 7 Ultimate", L"", L"", "standard"},
        {L"", L"Windows XP", L"Windows 8", "unknown"},  // no name read: never met
        {L"  ", L"", L"", "unknown"},
        // A list of Windows systems is no verdict on a Linux machine.
        {L"Debian GNU/Linux 12 (bookworm)", L"Windows XP,Windows 7", L"", "not comparable"},
        {L"Debian GNU/Linux 12 (bookworm)", L"Windows 7", L"Windows 10", "not comparable"},
        {L"Debian GNU/Linux 12 (bookworm)", L"Win7", L"Mac OS X 10.9", "not comparable"},
        // A list that names a system of the machine's family is one.
        {L"Debian GNU/Linux 12 (bookworm)", L"Windows 7,Ubuntu 22.04", L"", "failed"},
        {L"Microsoft Windows 10 Pro", L"Windows 7", L"Windows 8", "failed"},
        {L"Microsoft Windows 10 Pro", L"Mac OS X 10.9", L"", "not comparable"},
        {L"Microsoft Windows 7 Ultimate", L" , ", L"", "not comparable"},
    };
    // OsRow matches the machine's key against comma-separated lists: in both lists gives
    // recommended, in the standard list only gives standard, in neither gives failed, and empty
    // lists give standard; lists naming only other families, or no name at all (" , "), cannot be
    // compared.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.name) + L" | " + r.standard + L" | " + r.recommended));
        EXPECT_STREQ(Name(OsRow(r.name, r.standard, r.recommended)), r.verdict);
    }

    const struct {
        const wchar_t* name;
        const wchar_t* family;
    } families[] = {{L"Microsoft Windows 7 Ultimate", L"Windows"}, {L"win10", L"Windows"},
                    {L" Windows XP", L"Windows"},                {L"Mac OS X 10.9", L"macOS"},
                    {L"macOS 13", L"macOS"},                     {L"Debian GNU/Linux 12 (bookworm)", L""},
                    {L"Ubuntu 22.04", L""},                      {L"  ", L""}};
    // Spellings such as "win10" and a leading space still count as Windows; Linux names and blanks
    // give the empty family.
    for (const auto& f : families)
        EXPECT_EQ(OsFamily(f.name), f.family) << testing::PrintToString(std::wstring(f.name));

    // A list naming this machine's own system meets it.
    const std::wstring mine = Util::StringEncoding::fromUtf8(SysInfo::OsPrettyName("/"));
    ASSERT_FALSE(mine.empty());
    EXPECT_STREQ(Name(OsRow(mine, L"Windows XP," + mine, L"")), "standard");
    EXPECT_STREQ(Name(OsRow(mine, L"Windows XP", L"Windows 7," + mine)), "recommended");
}

TEST(CheckRules, Texts)
{
    const struct {
        uint64_t bytes;
        const wchar_t* text;
    } sizes[] = {{700ull << 20, L"700MB"},      {150ull << 30, L"150GB"},   {(1ull << 30) - 1, L"1023MB"},
                 {1ull << 30, L"1GB"},          {3221225471ull, L"2GB"},    {0, L"0MB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(SizeText(s.bytes), s.text);
    // Requirement megabytes are truncated to whole gigabytes: 1536 gives 1GB and 512 gives 0GB.
    EXPECT_EQ(RequirementSizeText(1536), L"1GB");
    EXPECT_EQ(RequirementSizeText(2048), L"2GB");
    EXPECT_EQ(RequirementSizeText(512), L"0GB");
    // Lists made only of Windows names are merged after the first name; other lists are shown
    // unchanged.
    EXPECT_EQ(OsListText(L"Windows XP,Windows 7"), L"Windows XP/7");
    EXPECT_EQ(OsListText(L"Windows XP,Windows 7,Windows 8"), L"Windows XP/7/8");
    EXPECT_EQ(OsListText(L"Debian,Ubuntu"), L"Debian,Ubuntu");
    // Only the casing of a leading "Directx" is corrected; other spellings and the empty name pass
    // through.
    EXPECT_EQ(DirectXName(L"Directx 9.0c"), L"DirectX 9.0c");
    EXPECT_EQ(DirectXName(L"DirectX"), L"DirectX");
    EXPECT_EQ(DirectXName(L"Dx9"), L"Dx9");
    EXPECT_EQ(DirectXName(L""), L"");
}
