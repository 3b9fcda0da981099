/*
 * Converts attribute values in both directions with one escape table: EscapeAttributeValue writes
 * "&", "'" and '"' as entities, and Unescape turns them back for each quoted value that
 * ForEachAttributeImpl reads. ForEachAttributeImpl scans name='value' pairs and passes each one to
 * a callback through a context pointer, which the ForEachAttribute template supplies.
 * ParseImageDescription treats text without "=" as a bare file name; otherwise it maps each known
 * pair onto the description's fields and ignores the rest.
 */
#include "ImageString.h"

#include <cwchar>
#include <cwctype>

#include "duilib/UIControl.h"

namespace DuiLib {

namespace {

// The escapes of EscapeAttributeValue; any other "&" is an ordinary character.
struct Escape {
    wchar_t c;
    const wchar_t* text;
    int length;
};
// Each length must equal the length of its text, e.g. 5 for "&amp;", because Unescape compares and
// skips exactly that many characters.
constexpr Escape kEscapes[] = {{L'&', L"&amp;", 5}, {L'\'', L"&apos;", 6}, {L'"', L"&quot;", 6}};

CDuiString Unescape(const wchar_t* begin, const wchar_t* end) {
    CDuiString out;
    for (const wchar_t* p = begin; p < end;) {
        const Escape* found = nullptr;
        if (*p == L'&') {
            for (const Escape& e : kEscapes) {
                // The length check keeps the comparison inside the value, which ends at its
                // closing quote rather than at a terminator; "&lt;" matches nothing and is copied
                // through as it stands.
                if (end - p >= e.length && std::wcsncmp(p, e.text, static_cast<size_t>(e.length)) == 0) found = &e;
            }
        }
        if (found) {
            out += found->c;
            p += found->length;
        } else {
            out += *p++;
        }
    }
    return out;
}

}  // namespace

CDuiString EscapeAttributeValue(LPCTSTR pstrValue) {
    CDuiString out;
    // A null value gives an empty result instead of being read.
    for (const wchar_t* p = pstrValue; p && *p; ++p) {
        const Escape* found = nullptr;
        for (const Escape& e : kEscapes) {
            if (*p == e.c) found = &e;
        }
        if (found)
            out += found->text;
        else
            out += *p;
    }
    return out;
}

bool ForEachAttributeImpl(LPCTSTR list, void* ctx, void (*cb)(void*, const CDuiString&, const CDuiString&)) {
    if (!list) return true;
    const wchar_t* p = list;
    for (;;) {
        while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
        // An empty or all-blank remainder ends the walk successfully, so an empty list is valid.
        if (!*p) return true;
        const wchar_t* nameStart = p;
        while (*p && *p != L'=' && !std::iswspace(static_cast<wint_t>(*p))) ++p;
        CDuiString name(nameStart, static_cast<int>(p - nameStart));
        while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
        // A missing "=" or an empty name such as "='x'" makes the list malformed; pairs already
        // passed to the callback stay applied.
        if (*p != L'=' || name.IsEmpty()) return false;
        ++p;
        while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
        const wchar_t quote = *p;
        if (quote != L'"' && quote != L'\'') return false;
        ++p;
        const wchar_t* valueStart = p;
        while (*p && *p != quote) ++p;
        if (*p != quote) return false;
        const CDuiString value = Unescape(valueStart, p);
        ++p;
        // The cursor is already past the closing quote, so the next pair may follow with no blank,
        // as in "file='a'dest='b'".
        cb(ctx, name, value);
    }
}

void ParseImageDescription(LPCTSTR text, ImageDescription& desc) {
    if (!text || !*text) return;
    CDuiString s(text);
    // Any text without "=" is taken whole as the file, e.g. "a.png".
    if (s.Find(L'=') < 0) {
        desc.file = s;
        return;
    }
    ForEachAttribute(text, [&desc](const CDuiString& name, const CDuiString& value) {
        if (name == L"file" || name == L"res") {
            desc.file = value;
        } else if (name == L"restype") {
            desc.resType = value;
        } else if (name == L"source") {
            desc.source = ParseRect(value);
            desc.hasSource = true;
        } else if (name == L"dest") {
            desc.dest = ParseRect(value);
            desc.hasDest = true;
        } else if (name == L"corner") {
            // Unlike source and dest, corner has no flag recording that it was given.
            desc.corner = ParseRect(value);
        } else if (name == L"fade") {
            long v = std::wcstol(value.GetData(), nullptr, 10);
            // The fade is clamped to a byte: "300" gives 255, "-5" gives 0, and non-numeric text
            // gives 0.
            desc.fade = static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
        } else if (name == L"hole") {
            desc.hole = ParseBool(value);
        } else if (name == L"xtiled") {
            desc.xtiled = ParseBool(value);
        } else if (name == L"ytiled") {
            desc.ytiled = ParseBool(value);
        } else if (name == L"mask") {
            desc.mask = ParseColor(value);
        }
    });
}

}  // namespace DuiLib
