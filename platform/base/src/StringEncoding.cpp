/*
 * Converts between wide strings, each wchar_t taken as one code point, and UTF-8 or UTF-16,
 * putting U+FFFD in place of any invalid sequence or non-scalar value rather than failing. It also
 * trims lines, truncates UTF-8 at character boundaries and percent-encodes bytes. The
 * pointer-taking helpers turn null into an empty string, and the multibyte ones treat the system
 * code page as UTF-8.
 */
#include "util/StringEncoding.h"

namespace Util {

const std::string StringUtil::sEmpty;
const std::wstring StringUtil::wsEmpty;

// Strips spaces and tabs at both ends, and a carriage return only at the end, so a CRLF line split
// on '\n' loses its '\r'.
std::string_view StringUtil::trimLine(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A Unicode scalar value: below 0x110000 and not a surrogate.
bool IsScalar(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// U+20AC takes the three-byte branch: 0xE0|2, 0x80|0x02 and 0x80|0x2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalar(c))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character at text[i]; advances i past it (one byte for an invalid
// sequence, which decodes as U+FFFD).
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t c;
    char32_t min;
    // The lead byte sets the length, its payload bits and the smallest value that length may
    // carry; a continuation byte or a byte from F8 up is invalid at once.
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
    else { ++i; return kReplacement; }
    // A sequence cut off by the end of the text gives U+FFFD, and each of its remaining bytes is
    // then read on its own.
    if (i + len > text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms and surrogates: C0 80 decodes to 0, below the minimum 0x80, so it
    // gives U+FFFD and moves one byte, and the lone 80 that follows gives a second U+FFFD.
    if (c < min || !IsScalar(c)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return c;
}

}  // namespace

std::string StringEncoding::toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring StringEncoding::fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(DecodeUtf8(text, i));
    return out;
}

std::u16string StringEncoding::toUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (!IsScalar(c))
            c = kReplacement;
        // Above the BMP, a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D =
        // D83D and 0xDC00 + 0x200 = DE00.
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::wstring StringEncoding::fromUtf16(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one is combined, so D83D DE00 becomes 0x1F600;
        // any unpaired surrogate becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// text[end] is the first byte dropped; when it is a continuation byte the cut moves back to the
// start of its character. "aé" (61 C3 A9) with maxBytes 2 returns "a".
std::string_view StringEncoding::utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Keeps ASCII letters, digits and "-_.~", plus any byte listed in alsoKeep, and writes each other
// byte as '%' and two uppercase hex digits: a space gives %20 and "é" gives %C3%A9.
std::string StringEncoding::percentEncode(std::string_view bytes, std::string_view alsoKeep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // Letters and digits by their ASCII ranges: the locale's classes would
        // also take bytes of multi-byte characters in some locales.
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved || alsoKeep.find(byte) != std::string_view::npos) {
            out.push_back(byte);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string StringEncoding::unicodeToMbcs(const wchar_t* text) { return text ? toUtf8(text) : std::string(); }
std::string StringEncoding::unicodeToUtf8(const wchar_t* text) { return text ? toUtf8(text) : std::string(); }
std::wstring StringEncoding::utf8ToUnicode(const char* text) { return text ? fromUtf8(text) : std::wstring(); }
std::wstring StringEncoding::mbcsToUnicode(const char* text) { return text ? fromUtf8(text) : std::wstring(); }
// The system code page is UTF-8: these two only repair invalid sequences.
std::string StringEncoding::mbcsToUtf8(const char* text) { return text ? toUtf8(fromUtf8(text)) : std::string(); }
std::string StringEncoding::utf8ToMbcs(const char* text) { return text ? toUtf8(fromUtf8(text)) : std::string(); }

}  // namespace Util
