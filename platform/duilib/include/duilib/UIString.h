#pragma once
// CDuiString: the kit's wide text (wchar_t, UTF-32 here). A thin value type over
// std::wstring with the operations the windows use. Format follows the
// system's own printf conventions: "%s" and "%c" take wide arguments, "%S" a
// narrow one (plain ASCII: the C library converts it in the "C" locale);
// "%I64d"/"%I64u" are 64-bit. A format that cannot be applied yields "".
#include <cstdarg>
#include <string>
#include <string_view>

#include "duilib/UIDefs.h"

namespace DuiLib {

class CDuiString {
public:
    CDuiString() = default;
    CDuiString(const wchar_t* text);  // NOLINT: implicit like the texts it stands for
    CDuiString(const wchar_t* text, int length);
    CDuiString(wchar_t ch);  // NOLINT
    CDuiString(const std::wstring& text) : m_s(text) {}  // NOLINT
    CDuiString(std::wstring&& text) : m_s(std::move(text)) {}  // NOLINT
    CDuiString(std::wstring_view text) : m_s(text) {}  // NOLINT

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // Never null; valid until the string changes.
    const wchar_t* GetData() const { return m_s.c_str(); }
    operator const wchar_t*() const { return m_s.c_str(); }  // NOLINT
    const std::wstring& str() const { return m_s; }
    std::string ToUtf8() const;
    static CDuiString FromUtf8(std::string_view text);

    wchar_t GetAt(int index) const;
    void SetAt(int index, wchar_t ch);
    wchar_t operator[](int index) const { return GetAt(index); }

    void Append(const wchar_t* text);
    void Assign(const wchar_t* text, int length = -1);

    CDuiString& operator=(const wchar_t* text);
    CDuiString& operator=(wchar_t ch);
    CDuiString& operator+=(const CDuiString& text);
    CDuiString& operator+=(const wchar_t* text);
    CDuiString& operator+=(wchar_t ch);

    friend CDuiString operator+(const CDuiString& a, const CDuiString& b) { return CDuiString(a.m_s + b.m_s); }
    friend CDuiString operator+(const CDuiString& a, const wchar_t* b) { return a + CDuiString(b); }
    friend CDuiString operator+(const wchar_t* a, const CDuiString& b) { return CDuiString(a) + b; }

    friend bool operator==(const CDuiString& a, const CDuiString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CDuiString& a, const wchar_t* b) { return a.m_s == (b ? b : L""); }
    friend bool operator!=(const CDuiString& a, const CDuiString& b) { return !(a == b); }
    friend bool operator!=(const CDuiString& a, const wchar_t* b) { return !(a == b); }
    friend bool operator<(const CDuiString& a, const CDuiString& b) { return a.m_s < b.m_s; }

    // <0, 0 or >0 like wcscmp; a null text compares as empty.
    int Compare(const wchar_t* text) const;
    int CompareNoCase(const wchar_t* text) const;

    void MakeUpper();
    void MakeLower();
    CDuiString Left(int length) const;
    CDuiString Mid(int pos, int length = -1) const;
    CDuiString Right(int length) const;
    // Index of the first match at or after pos, or -1.
    int Find(wchar_t ch, int pos = 0) const;
    int Find(const wchar_t* text, int pos = 0) const;
    int ReverseFind(wchar_t ch) const;
    // Replaces every occurrence; returns how many were replaced.
    int Replace(const wchar_t* from, const wchar_t* to);

    // printf-style formatting (see the header comment); returns the new length.
    int Format(const wchar_t* format, ...);
    int FormatV(const wchar_t* format, va_list args);
    int SmallFormat(const wchar_t* format, ...);

private:
    std::wstring m_s;
};

}  // namespace DuiLib
