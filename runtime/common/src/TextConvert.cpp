#include "comm/TextConvert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/StringEncoding.h"

namespace {

// Hands out text as a zero-terminated malloc buffer with one spare zero unit.
// Returns the units written counting the terminator, or 0 (nothing handed out)
// when memory runs out.
template <class Char>
int HandOut(Char** out, const std::basic_string<Char>& text) {
    const size_t units = text.size() + 1;
    if (units > static_cast<size_t>(INT32_MAX))
        return 0;
    auto* buffer = static_cast<Char*>(std::calloc(units + 1, sizeof(Char)));
    if (!buffer)
        return 0;
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    *out = buffer;
    return static_cast<int>(units);
}

// The system code page is UTF-8, so code-page and UTF-8 texts convert alike.
int WideFromNarrow(wchar_t** out, const char* text) {
    if (!out || !text || !*text)
        return 0;
    return HandOut(out, Util::StringEncoding::fromUtf8(text));
}

int NarrowFromWide(char** out, const wchar_t* text) {
    if (!out || !text || !*text)
        return 0;
    return HandOut(out, Util::StringEncoding::toUtf8(text));
}

// Re-encodes narrow text through wide text, repairing invalid sequences.
int NarrowThroughWide(char** out, const char* text) {
    if (!out)
        return 0;
    wchar_t* wide = nullptr;
    if (WideFromNarrow(&wide, text) == 0) {
        std::free(wide);
        return 0;
    }
    const int n = NarrowFromWide(out, wide);
    std::free(wide);
    return n;
}

// The length the URL functions work on: length, or the text's own when it is 0 or
// less. Never past the terminating zero, so a length larger than the text cannot
// make them read beyond it.
size_t UrlLength(const char* text, int length) {
    return length > 0 ? ::strnlen(text, static_cast<size_t>(length)) : std::strlen(text);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Encodes up to length bytes or the first zero byte. strict keeps only letters
// and digits; otherwise the nine unreserved marks are kept too.
int UrlEncode(char** out, const char* text, int length, bool strict) {
    if (!out || !text)
        return 0;
    const size_t n = UrlLength(text, length);
    if (n == 0 || n > (static_cast<size_t>(INT32_MAX) - 2) / 3)
        return 0;
    auto* buffer = static_cast<char*>(std::calloc(3 * n + 2, 1));
    if (!buffer)
        return 0;
    static const char kHex[] = "0123456789ABCDEF";
    size_t w = 0;
    for (size_t i = 0; i < n && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsAsciiAlnum(c) || (!strict && std::strchr("-_.!~*'()", c))) {
            buffer[w++] = static_cast<char>(c);
        } else if (c == ' ') {
            std::memcpy(buffer + w, "%20", 3);
            w += 3;
        } else {
            buffer[w++] = '%';
            buffer[w++] = kHex[c >> 4];
            buffer[w++] = kHex[c & 0x0F];
        }
    }
    *out = buffer;
    return static_cast<int>(w);
}

int WideFromEncoded(wchar_t** out, const char* text, int length, bool strict) {
    if (!out)
        return 0;
    char* encoded = nullptr;
    const int n = UrlEncode(&encoded, text, length, strict);
    if (n <= 0) {
        std::free(encoded);
        return 0;
    }
    const int units = WideFromNarrow(out, encoded);
    std::free(encoded);
    return units;
}

}  // namespace

extern "C" {

int lo_C2W(wchar_t** out, const char* text) { return WideFromNarrow(out, text); }

int lo_W2C(char** out, const wchar_t* text) { return NarrowFromWide(out, text); }

int lo_W2Utf8(char** out, const wchar_t* text) { return NarrowFromWide(out, text); }

int lo_Utf82W(wchar_t** out, const char* text) {
    if (!out || !text)
        return 0;
    return HandOut(out, Util::StringEncoding::fromUtf8(text));
}

int lo_C2Utf8(char** out, const char* text) { return NarrowThroughWide(out, text); }

int lo_Utf82C(char** out, const char* text) { return NarrowThroughWide(out, text); }

int lo_UrlDecodeA(char** out, const char* text, int length) {
    if (!out || !text)
        return 0;
    const size_t n = UrlLength(text, length);
    if (n == 0 || n >= static_cast<size_t>(INT32_MAX))
        return 0;
    auto* buffer = static_cast<char*>(std::calloc(n + 1, 1));
    if (!buffer)
        return 0;
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '%') {
            buffer[w++] = text[i];
            continue;
        }
        if (i + 2 >= n) {  // the escape is cut by the length
            std::free(buffer);
            return -1;
        }
        const int hi = HexDigit(text[i + 1]);
        const int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) {
            buffer[w++] = '%';  // not an escape: kept as it stands
            continue;
        }
        buffer[w++] = static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    *out = buffer;
    return static_cast<int>(w);
}

int lo_UrlDecode(wchar_t** out, const char* text, int length) {
    if (!out)
        return 0;
    char* decoded = nullptr;
    const int n = lo_UrlDecodeA(&decoded, text, length);
    if (n <= 0) {
        std::free(decoded);
        return n;
    }
    const int units = WideFromNarrow(out, decoded);
    std::free(decoded);
    return units;
}

int lo_UrlEncodeA(char** out, const char* text, int length) { return UrlEncode(out, text, length, false); }

int lo_UrlEncode(wchar_t** out, const char* text, int length) {
    return WideFromEncoded(out, text, length, false);
}

int lo_UrlEncodeEx(wchar_t** out, const char* text, int length) {
    return WideFromEncoded(out, text, length, true);
}

}  // extern "C"
