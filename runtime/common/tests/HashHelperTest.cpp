// HashHelper: h = h * 31 + c in 32 bits over signed bytes or UTF-16 code units.
#include <gtest/gtest.h>

#include "comm/HashHelper.h"

namespace {

struct HashCase {
    const char* narrow;
    const wchar_t* wide;
    uint32_t narrowHash;
    uint32_t wideHash;
};

TEST(HashHelper, KnownValues) {
    const HashCase cases[] = {
        {"", L"", 0u, 0u},
        {"a", L"a", 97u, 97u},
        {"abc", L"abc", 96354u, 96354u},
        {"hello", L"hello", 99162322u, 99162322u},
        {"Hello World", L"Hello World", 3432422020u, 3432422020u},  // wraps around 32 bits
        {"http://127.0.0.1/a.png", L"http://127.0.0.1/a.png", 3137067960u, 3137067960u},
        {"zzzzzzzzzzzzzzzz", L"zzzzzzzzzzzzzzzz", 3785472512u, 3785472512u},
        // 0xE4 enters the narrow hash as -28; U+00E4 enters the wide hash as 228.
        {"a\xE4" "b", L"a\u00E4b", 92447u, 100383u},
        // One CJK character: three sign-extended bytes against one UTF-16 unit.
        {"\xE4\xB8\xAD", L"\u4E2D", 4294938073u, 20013u},
        // Above U+FFFF: the wide hash runs over the surrogate pair D83D DE00.
        {"x\xF0\x9F\x98\x80", L"x\U0001F600", 110249295u, 1888219u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HashHelper::UnsignedHashCode(c.narrow), c.narrowHash) << c.narrow;
        EXPECT_EQ(HashHelper::UnsignedHashCode(c.wide), c.wideHash) << c.narrow;
        EXPECT_EQ(static_cast<uint32_t>(HashHelper::HashCode(c.narrow)), c.narrowHash);
        EXPECT_EQ(static_cast<uint32_t>(HashHelper::HashCode(c.wide)), c.wideHash);
    }
    EXPECT_EQ(HashHelper::HashCode("Hello World"), -862545276);
}

TEST(HashHelper, NullGivesZero) {
    EXPECT_EQ(HashHelper::UnsignedHashCode(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(HashHelper::UnsignedHashCode(static_cast<const wchar_t*>(nullptr)), 0u);
    EXPECT_EQ(HashHelper::HashCode(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(HashHelper::HashCode(static_cast<const wchar_t*>(nullptr)), 0);
}

TEST(HashHelper, InvalidWideValuesHashAsReplacementCharacter) {
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xDC00), 0};
    const wchar_t tooLarge[] = {L'a', static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(HashHelper::UnsignedHashCode(lone), HashHelper::UnsignedHashCode(L"a\uFFFD"));
    EXPECT_EQ(HashHelper::UnsignedHashCode(tooLarge), HashHelper::UnsignedHashCode(L"a\uFFFD"));
}

}  // namespace
