/*
 * Computes the h * 31 + unit string hash in uint32_t, whose wrap-around modulo 2^32 gives the 32
 * bits; "ab" gives 97 * 31 + 98 = 3105.
 */
#include "comm/HashHelper.h"

namespace {

constexpr uint32_t kMultiplier = 31;

void AddUnit(uint32_t& h, uint32_t unit) { h = h * kMultiplier + unit; }

}  // namespace

// The signed forms only reinterpret these bits.
uint32_t HashHelper::UnsignedHashCode(const char* text) {
    uint32_t h = 0;
    if (!text)
        return 0;
    for (; *text; ++text)  // sign-extended: 0xE4 enters as 0xFFFFFFE4
        AddUnit(h, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text))));
    return h;
}

int32_t HashHelper::HashCode(const char* text) {
    return static_cast<int32_t>(UnsignedHashCode(text));
}

uint32_t HashHelper::UnsignedHashCode(const wchar_t* text) {
    uint32_t h = 0;
    if (!text)
        return 0;
    for (; *text; ++text) {
        uint32_t c = static_cast<uint32_t>(*text);
        // Surrogates and values past U+10FFFF hash as U+FFFD; U+1F600 becomes 0xF600 after the
        // subtraction and enters as 0xD83D, then 0xDE00.
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x10000) {
            AddUnit(h, c);
        } else {
            c -= 0x10000;
            AddUnit(h, 0xD800 + (c >> 10));
            AddUnit(h, 0xDC00 + (c & 0x3FF));
        }
    }
    return h;
}

int32_t HashHelper::HashCode(const wchar_t* text) {
    return static_cast<int32_t>(UnsignedHashCode(text));
}
