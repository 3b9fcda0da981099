/*
 * Rules that rate a machine value against a game's standard and recommended requirements, plus the
 * texts those values are shown with. Score and size rows first sort out values not read or not
 * comparable, then reduce to Judge with their own marker for a missing requirement. System rows
 * match the machine's system key as a substring of each list, then fall back to the system family
 * to tell a failure from no comparison. The text functions work on their argument alone.
 */
#include "dialogs/CheckRules.h"

#include <algorithm>
#include <cwctype>

namespace CheckRules {

// Recommended is tested first, so a value meeting both gives Recommended. With standard 3 and
// recommended 7: local 8 gives Recommended, 5 gives Standard, 2 gives Failed. With only
// recommended 7 set, a local 5 gives Failed.
Verdict Judge(int64_t local, int64_t standard, int64_t recommended, int64_t none)
{
    if (standard == none && recommended == none)
        return Verdict::Recommended;
    if (recommended != none && local >= recommended)
        return Verdict::Recommended;
    if (standard != none && local >= standard)
        return Verdict::Standard;
    return Verdict::Failed;
}

Verdict ScoreRow(bool read, int local, int standard, int recommended)
{
    if (!read)
        return Verdict::Unknown;
    // A score of -1 means the score list lacks the name.
    if (local == -1)
        return Verdict::NotComparable;
    return Judge(local, standard, recommended, -1);
}

Verdict SizeRow(uint64_t localBytes, int64_t standardMb, int64_t recommendedMb)
{
    if (localBytes == 0)
        return Verdict::Unknown;
    // Sizes above what a signed 64-bit byte count holds cannot be met anyway.
    auto bytes = [](int64_t mb) { return mb <= 0 ? mb : (mb > (INT64_MAX >> 20) ? INT64_MAX : mb << 20); };
    // A byte count beyond the signed range is clamped, so it compares as the largest value.
    const int64_t local = localBytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(localBytes);
    return Judge(local, bytes(standardMb), bytes(recommendedMb), 0);
}

std::wstring OsKey(const std::wstring& name)
{
    // "XP" is looked for anywhere in the name, before the other keys.
    if (name.find(L"XP") != std::wstring::npos)
        return L"Windows XP";
    for (const wchar_t* key : {L"Windows 7", L"Windows 8", L"Windows 2000", L"Windows Vista"}) {
        if (name.find(key) != std::wstring::npos)
            return key;
    }
    // Other names stay whole, so "Windows 10 Pro" matches only a list containing that whole text.
    return name;
}

std::wstring OsFamily(const std::wstring& name)
{
    std::wstring lower;
    for (wchar_t c : name)
        lower += static_cast<wchar_t>(std::towlower(c));
    const size_t start = lower.find_first_not_of(L" \t\r\n");
    if (start == std::wstring::npos)
        return L"";
    // "win" counts only at the first non-blank character: "  Win10" is Windows, but "Darwin" is
    // not.
    if (lower.find(L"windows") != std::wstring::npos || lower.compare(start, 3, L"win") == 0)
        return L"Windows";
    if (lower.find(L"macos") != std::wstring::npos || lower.find(L"mac os") != std::wstring::npos ||
        lower.find(L"os x") != std::wstring::npos)
        return L"macOS";
    return L"";
}

namespace {

// Whether a list names a system of that family.
bool NamesFamily(const std::wstring& list, const std::wstring& family)
{
    size_t at = 0;
    // Using <= visits the empty entry after a trailing comma. Blank entries are skipped, so the
    // empty family never matches them. "Windows 7, Ubuntu" names the empty family through
    // "Ubuntu".
    while (at <= list.size()) {
        const size_t end = std::min(list.find(L',', at), list.size());
        const std::wstring entry = list.substr(at, end - at);
        if (entry.find_first_not_of(L" \t\r\n") != std::wstring::npos && OsFamily(entry) == family)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

Verdict OsRow(const std::wstring& localName, const std::wstring& standardList, const std::wstring& recommendedList)
{
    if (localName.find_first_not_of(L" \t\r\n") == std::wstring::npos)
        return Verdict::Unknown;
    const std::wstring key = OsKey(localName);
    // A plain substring search: the key "Windows 7" is found in "Windows 7,Windows 8".
    if (recommendedList.find(key) != std::wstring::npos)
        return Verdict::Recommended;
    if (standardList.find(key) != std::wstring::npos)
        return Verdict::Standard;
    // When neither list asks for anything, the system passes as standard.
    if (standardList.empty() && recommendedList.empty())
        return Verdict::Standard;
    // A game asking for Windows says nothing about a Linux machine.
    const std::wstring family = OsFamily(localName);
    // Failed only when a list names the machine's own family; otherwise no comparison can be made.
    if (!NamesFamily(standardList, family) && !NamesFamily(recommendedList, family))
        return Verdict::NotComparable;
    return Verdict::Failed;
}

std::wstring SizeText(uint64_t bytes)
{
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    if (bytes < kGiB)
        return std::to_wstring(bytes >> 20) + L"MB";
    return std::to_wstring(bytes >> 30) + L"GB";
}

std::wstring RequirementSizeText(int64_t megabytes)
{
    // megabytes × 2^20 ÷ 2^30, rounded down.
    return std::to_wstring(megabytes >= 0 ? megabytes >> 10 : -((-megabytes) >> 10)) + L"GB";
}

std::wstring OsListText(const std::wstring& list)
{
    // Only entries starting with "Windows " after a comma are joined: "Windows 7,Linux" stays as
    // it is.
    const std::wstring separator = L",Windows ";
    std::wstring text = list;
    // The search resumes just past the inserted "/".
    for (size_t at = text.find(separator); at != std::wstring::npos; at = text.find(separator, at + 1))
        text.replace(at, separator.size(), L"/");
    return text;
}

std::wstring DirectXName(const std::wstring& text)
{
    std::wstring name = text;
    // Text shorter than seven characters is returned unchanged.
    if (name.size() >= 7)
        name[6] = static_cast<wchar_t>(std::towupper(name[6]));
    return name;
}

}  // namespace CheckRules
