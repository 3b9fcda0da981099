#pragma once
// HashHelper: the 32-bit string hash h = h * 31 + c that names cached files and
// HTTP request ids. The signed and unsigned forms give the same 32 bits; a null
// pointer gives 0. Thread-safe.
#include <cstdint>

#include "comm/CommExport.h"

class TVR_COMM_API HashHelper {
public:
    // Over the bytes up to the terminator, each entering as a signed byte
    // (0x80 and above count as negative).
    static int32_t HashCode(const char* text);
    static uint32_t UnsignedHashCode(const char* text);
    // Over the UTF-16 code units of the text: characters above U+FFFF enter as
    // their surrogate pair, values that are no Unicode scalar as U+FFFD. This
    // keeps cached-file names equal to those of the UTF-16 client.
    static int32_t HashCode(const wchar_t* text);
    static uint32_t UnsignedHashCode(const wchar_t* text);

    HashHelper() = delete;
};
