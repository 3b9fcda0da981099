/*
 * CDuiString wraps a std::wstring behind an MFC-style API. A null pointer counts as an empty
 * string, and out-of-range indexes or lengths are clamped or ignored instead of throwing. Format
 * and SmallFormat both go through FormatV, which rewrites Windows printf conventions for vswprintf
 * and grows its buffer until the output fits.
 */
#include "duilib/UIString.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "util/StringEncoding.h"

namespace DuiLib {

// A null pointer gives an empty string.
CDuiString::CDuiString(const wchar_t* text) : m_s(text ? text : L"") {}

CDuiString::CDuiString(const wchar_t* text, int length) {
    if (text) {
        // A negative length takes the whole string; otherwise copying stops at the first NUL
        // within length, and null text leaves the string empty.
        if (length < 0) m_s = text;
        else m_s.assign(text, wcsnlen(text, static_cast<size_t>(length)));
    }
}

CDuiString::CDuiString(wchar_t ch) : m_s(1, ch) {}

std::string CDuiString::ToUtf8() const { return Util::StringEncoding::toUtf8(m_s); }

CDuiString CDuiString::FromUtf8(std::string_view text) { return CDuiString(Util::StringEncoding::fromUtf8(text)); }

wchar_t CDuiString::GetAt(int index) const {
    // An out-of-range index reads as L'\0' rather than failing.
    if (index < 0 || index >= GetLength()) return L'\0';
    return m_s[static_cast<size_t>(index)];
}

void CDuiString::SetAt(int index, wchar_t ch) {
    // Writes outside the string are ignored.
    if (index >= 0 && index < GetLength()) m_s[static_cast<size_t>(index)] = ch;
}

void CDuiString::Append(const wchar_t* text) {
    if (text) m_s += text;
}

void CDuiString::Assign(const wchar_t* text, int length) { *this = CDuiString(text, length); }

CDuiString& CDuiString::operator=(const wchar_t* text) {
    m_s = text ? text : L"";
    return *this;
}

CDuiString& CDuiString::operator=(wchar_t ch) {
    m_s.assign(1, ch);
    return *this;
}

CDuiString& CDuiString::operator+=(const CDuiString& text) {
    m_s += text.m_s;
    return *this;
}

CDuiString& CDuiString::operator+=(const wchar_t* text) {
    Append(text);
    return *this;
}

CDuiString& CDuiString::operator+=(wchar_t ch) {
    m_s += ch;
    return *this;
}

int CDuiString::Compare(const wchar_t* text) const { return m_s.compare(text ? text : L""); }

// Both strings are lowercased one character at a time and compared up to the end of both, so a
// prefix sorts first; "abc" against "ABD" returns -1 at c versus d.
int CDuiString::CompareNoCase(const wchar_t* text) const {
    const wchar_t* a = m_s.c_str();
    const wchar_t* b = text ? text : L"";
    for (;; ++a, ++b) {
        wint_t ca = std::towlower(static_cast<wint_t>(*a));
        wint_t cb = std::towlower(static_cast<wint_t>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

void CDuiString::MakeUpper() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); });
}

void CDuiString::MakeLower() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
}

CDuiString CDuiString::Left(int length) const {
    // A negative length yields an empty result and an overlong one the whole string.
    if (length < 0) length = 0;
    return CDuiString(m_s.substr(0, static_cast<size_t>(std::min(length, GetLength()))));
}

CDuiString CDuiString::Mid(int pos, int length) const {
    if (pos < 0) pos = 0;
    if (pos >= GetLength()) return CDuiString();
    // A negative or overrunning length takes the rest of the string; "hello" with Mid(3, 10) gives
    // "lo".
    if (length < 0 || pos + length > GetLength()) length = GetLength() - pos;
    return CDuiString(m_s.substr(static_cast<size_t>(pos), static_cast<size_t>(length)));
}

CDuiString CDuiString::Right(int length) const {
    if (length <= 0) return CDuiString();
    if (length >= GetLength()) return *this;
    return CDuiString(m_s.substr(static_cast<size_t>(GetLength() - length)));
}

int CDuiString::Find(wchar_t ch, int pos) const {
    // A start equal to the length is allowed and simply finds nothing.
    if (pos < 0 || pos > GetLength()) return -1;
    size_t at = m_s.find(ch, static_cast<size_t>(pos));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CDuiString::Find(const wchar_t* text, int pos) const {
    if (!text || pos < 0 || pos > GetLength()) return -1;
    size_t at = m_s.find(text, static_cast<size_t>(pos));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CDuiString::ReverseFind(wchar_t ch) const {
    size_t at = m_s.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CDuiString::Replace(const wchar_t* from, const wchar_t* to) {
    // An empty pattern returns 0 at once; skipping past each inserted text stops "a" to "aa" from
    // looping, so "aaa" gives 3 replacements.
    if (!from || !*from) return 0;
    std::wstring f(from);
    std::wstring t(to ? to : L"");
    int count = 0;
    size_t pos = 0;
    while ((pos = m_s.find(f, pos)) != std::wstring::npos) {
        m_s.replace(pos, f.size(), t);
        pos += t.size();
        ++count;
    }
    return count;
}

namespace {

// Rewrites the system's printf dialect into the C library's wide one: %s and %c
// become %ls and %lc (wide arguments), %S becomes %s (a narrow argument) and
// %I64 becomes %ll.
std::wstring TranslateFormat(const wchar_t* format) {
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%') continue;
        ++p;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        // flags, width, precision
        while (*p && std::wcschr(L"-+ #0123456789.*", *p)) out += *p++;
        // For example, "%I64d" becomes "%lld" and "%5s" becomes "%5ls".
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            out += L"ll";
            p += 3;
        }
        while (*p && std::wcschr(L"hlLqjzt", *p)) out += *p++;
        // A format that ends inside a conversion stops here with the partial specification copied
        // as is.
        if (!*p) break;
        if (*p == L's' || *p == L'c') {
            // An explicit l already present is not doubled, so "%ls" stays "%ls".
            if (out.back() != L'l') out += L'l';
            out += *p;
        } else if (*p == L'S') {
            out += L's';
        } else if (*p == L'C') {
            out += L'c';
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

int CDuiString::FormatV(const wchar_t* format, va_list args) {
    // A null format empties the string and returns 0.
    if (!format) {
        m_s.clear();
        return 0;
    }
    const std::wstring fmt = TranslateFormat(format);
    // Attempts use 256, 1024, 4096, 16384, 65536, 262144 and then 1048576 elements; failing at
    // that last size clears the string and returns 0.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // Each attempt reads a fresh copy, since vswprintf consumes the argument list it is given.
        va_copy(copy, args);
        int n = std::vswprintf(buffer.data(), buffer.size(), fmt.c_str(), copy);
        va_end(copy);
        // A count below the buffer size means the whole output plus its terminating NUL fitted.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
            m_s.assign(buffer.data(), static_cast<size_t>(n));
            return n;
        }
        // vswprintf reports neither the needed size nor the reason; grow and retry,
        // giving up on a format that fails at any size (an invalid conversion).
        if (buffer.size() >= (1u << 20)) {
            m_s.clear();
            return 0;
        }
        buffer.resize(buffer.size() * 4);
    }
}

int CDuiString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(format, args);
    va_end(args);
    return n;
}

// SmallFormat takes exactly the same path as Format.
int CDuiString::SmallFormat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(format, args);
    va_end(args);
    return n;
}

}  // namespace DuiLib
