#pragma once
// Text conversions. The system code page ("MBCS") is UTF-8 on Linux. Wide text is
// UTF-32 in wchar_t. Invalid input sequences become U+FFFD; null input gives empty text.
#include <string>
#include <string_view>

namespace Util {

class StringEncoding {
public:
    static std::string unicodeToMbcs(const wchar_t* text);
    static std::string unicodeToUtf8(const wchar_t* text);
    static std::wstring utf8ToUnicode(const char* text);
    static std::wstring mbcsToUnicode(const char* text);
    static std::string mbcsToUtf8(const char* text);
    static std::string utf8ToMbcs(const char* text);

    // Length-aware forms for texts that may hold NULs.
    static std::string toUtf8(std::wstring_view text);
    static std::wstring fromUtf8(std::string_view text);
    // UTF-16 code units of a wide text (characters above U+FFFF become surrogate pairs).
    static std::u16string toUtf16(std::wstring_view text);
    static std::wstring fromUtf16(std::u16string_view text);
    // Longest prefix of text that fits maxBytes bytes without splitting a UTF-8 character.
    static std::string_view utf8Prefix(std::string_view text, size_t maxBytes);
    // The bytes as a URL query value: ASCII letters, digits, "-", "_", ".", "~"
    // and the characters of alsoKeep stay, every other byte becomes %XX (upper
    // case). Values from users and settings go into addresses only this way, so
    // a "&", "=" or "#" in them can neither add a parameter nor cut the address.
    static std::string percentEncode(std::string_view bytes, std::string_view alsoKeep = {});
};

class StringUtil {
public:
    static const std::string sEmpty;
    static const std::wstring wsEmpty;

    // A line of a text file, or a part of one, without the spaces and tabs
    // around it and without the carriage return a CRLF line ending leaves.
    static std::string_view trimLine(std::string_view text);
};

}  // namespace Util
