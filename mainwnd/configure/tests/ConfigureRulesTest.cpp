// The record's clean-up rules and the DirectX level, as tables.
#include "configure/ConfigureRules.h"

#include <gtest/gtest.h>

#include <map>

using namespace ConfigureRules;

// Each case pairs a rule with its input and expected text. "  Intel(R) Xeon(R) Processor  " shows
// that only the first "(R)" goes, and that both ends are trimmed.
TEST(ConfigureRules, NameCleanUps)
{
    const struct {
        std::wstring (*rule)(const std::wstring&);
        const wchar_t* raw;
        const wchar_t* shown;
    } cases[] = {
        {CleanProcessorName, L"Intel(R) Core(TM) i5 CPU", L"Intel Core i5 CPU"},
        {CleanProcessorName, L"  Intel(R) Xeon(R) Processor  ", L"Intel Xeon(R) Processor"},  // the first only
        {CleanProcessorName, L"AMD Ryzen 5 3600 6-Core Processor", L"AMD Ryzen 5 3600 6-Core Processor"},
        {CleanProcessorName, L"Hygon C86 处理器 3185", L"Hygon C86"},  // ends at the first non-ASCII character
        {CleanProcessorName, L"", L""},
        {CleanGraphicsCardName, L"ATI Radeon HD 5450", L"AMD Radeon HD 5450"},
        {CleanGraphicsCardName, L"NVIDIA(R) GeForce(TM) GTX 1050 Ti ", L"NVIDIA GeForce GTX 1050 Ti"},
        {CleanGraphicsCardName, L"Intel Corporation 显卡", L"Intel Corporation 显卡"},  // non-ASCII kept here
        {CleanOsName, L"Microsoft Windows 7 Ultimate |C:\\Windows|\\Device\\Harddisk0\\Partition2",
         L"Microsoft Windows 7 Ultimate"},
        {CleanOsName, L"Debian GNU/Linux 12 (bookworm)", L"Debian GNU/Linux 12 (bookworm)"},
        {CleanOsName, L" Deepin 20 社区版", L"Deepin 20"},
    };
    for (const auto& c : cases) {
        // Names the input text in any failure message, since the same rules recur across cases.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.raw)));
        EXPECT_EQ(c.rule(c.raw), c.shown);
    }
}

// CleanGraphicsCardName keeps non-ASCII characters, so "显卡" followed by 200 X's is cut at the
// 128th wide character, and both leading characters stay whole.
TEST(ConfigureRules, LongNamesAreCutToTheFieldAtWholeCharacters)
{
    const std::wstring longCard = L"显卡" + std::wstring(200, L'X');
    const std::wstring card = CleanGraphicsCardName(longCard);
    ASSERT_EQ(card.size(), kFieldChars);
    EXPECT_EQ(card.substr(0, 2), L"显卡");
    // 129 characters lose one. Exactly 128 characters are kept as they are.
    EXPECT_EQ(CleanProcessorName(std::wstring(129, L'a')).size(), kFieldChars);
    EXPECT_EQ(CleanOsName(std::wstring(128, L'b')).size(), kFieldChars);
    // Trimming comes first: blanks do not use up the field.
    EXPECT_EQ(CleanOsName(std::wstring(10, L' ') + std::wstring(120, L'c')), std::wstring(120, L'c'));
}

TEST(ConfigureRules, DirectXFromFileVersions)
{
    using Files = std::map<std::wstring, uint64_t>;
    const struct {
        const char* what;
        Files files;
        int major, minor;
    } cases[] = {
        {"ddraw.dll 5.1.2600.0 alone", {{L"ddraw.dll", FileVersion(5, 1, 2600, 0)}}, 8, 0},
        {"ddraw.dll 6.1.7600.16385 alone (step 11 wants major 4 or 5)",
         {{L"ddraw.dll", FileVersion(6, 1, 7600, 16385)}}, 7, 0},
        {"d3d11.dll present", {{L"ddraw.dll", FileVersion(6, 1, 7600, 16385)}, {L"d3d11.dll", 0}}, 11, 0},
        {"none of the files", {}, 0, 0},
        {"ddraw.dll 4.2.0.94 (below the first step)", {{L"ddraw.dll", FileVersion(4, 2, 0, 94)}}, 0, 0},
        {"ddraw.dll 4.6.0.436", {{L"ddraw.dll", FileVersion(4, 6, 0, 436)}}, 6, 1},
        {"dplayx.dll alone", {{L"dplayx.dll", FileVersion(4, 6, 3, 518)}}, 6, 1},
        {"d3d8.dll 5.1.2600.881", {{L"d3d8.dll", FileVersion(5, 1, 2600, 881)}}, 8, 1},
        {"d3d8.dll 5.1.2600.880", {{L"d3d8.dll", FileVersion(5, 1, 2600, 880)}}, 0, 0},
        {"dpnet.dll 4.9.0.134", {{L"dpnet.dll", FileVersion(4, 9, 0, 134)}}, 8, 2},
        {"d3d9.dll after d3d10.dll in the table order", {{L"d3d10.dll", 0}, {L"d3d9.dll", 0}}, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A file that is not in the case's map reads as missing; a file in the map reports the
        // version stored for it.
        const DirectXLevel level = DirectXFromFiles([&](const std::wstring& file) -> std::optional<uint64_t> {
            const auto found = c.files.find(file);
            return found == c.files.end() ? std::nullopt : std::optional<uint64_t>(found->second);
        });
        EXPECT_EQ(level.major, c.major);
        EXPECT_EQ(level.minor, c.minor);
    }
}

// OpenGL 1.5 reaches none of the three files, so it gives "DirectX 0.0". Only an unread version
// gives the bare "DirectX ".
TEST(ConfigureRules, DirectXTextFromTheOpenGLVersion)
{
    const struct {
        std::optional<SysInfo::GLVersion> gl;
        const wchar_t* text;
    } cases[] = {{SysInfo::GLVersion{4, 6}, L"DirectX 11.0"}, {SysInfo::GLVersion{4, 0}, L"DirectX 11.0"},
                 {SysInfo::GLVersion{3, 3}, L"DirectX 10.0"}, {SysInfo::GLVersion{2, 1}, L"DirectX 9.0"},
                 {SysInfo::GLVersion{1, 5}, L"DirectX 0.0"},  {std::nullopt, L"DirectX "}};
    for (const auto& c : cases)
        EXPECT_EQ(DirectXText(c.gl), c.text);
}
