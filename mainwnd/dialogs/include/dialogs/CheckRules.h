#pragma once
// The configuration check's rules: how a machine value compares with a game's
// standard and recommended requirements, and how each value is written.
#include <cstdint>
#include <string>

namespace CheckRules {

// Unknown: this machine's value was not read (an empty name, a size of 0).
// NotComparable: it was read, but nothing it can be measured against says
// whether it meets the game's needs (a name the platform's score list lacks,
// a system list that names only other systems). Neither is rated as met, and
// neither counts as failing.
enum class Verdict { Failed, Standard, Recommended, Unknown, NotComparable };

// The machine's value against the standard and the recommended one, where
// `none` marks a missing requirement (-1 for scores, 0 for sizes).
Verdict Judge(int64_t local, int64_t standard, int64_t recommended, int64_t none);
// Processor, graphics card, DirectX: a machine value not read is unknown; one
// read whose score is -1 (the score list lacks it) cannot be compared.
Verdict ScoreRow(bool read, int local, int standard, int recommended);
// Memory and disk: bytes against megabytes; a machine value of 0 is unknown.
Verdict SizeRow(uint64_t localBytes, int64_t standardMb, int64_t recommendedMb);
// The machine's system key: "Windows XP", "Windows 7", "Windows 8",
// "Windows 2000", "Windows Vista" as the name contains them, else the name.
std::wstring OsKey(const std::wstring& name);
// The family of a system name: "Windows", "macOS", or "" for any other
// (Linux and the like); an empty name has none either.
std::wstring OsFamily(const std::wstring& name);
// An empty machine name is unknown. Lists (entries separated by ",") that name
// no system of the machine's family are no verdict on it: not comparable.
Verdict OsRow(const std::wstring& localName, const std::wstring& standardList, const std::wstring& recommendedList);

// Below 1 GiB whole mebibytes and "MB", else whole gibibytes and "GB".
std::wstring SizeText(uint64_t bytes);
// A requirement in megabytes as whole gibibytes: 1536 gives "1GB".
std::wstring RequirementSizeText(int64_t megabytes);
// "Windows XP,Windows 7" gives "Windows XP/7".
std::wstring OsListText(const std::wstring& list);
// The DirectX name with its seventh character upper-cased ("Directx 9" → "DirectX 9").
std::wstring DirectXName(const std::wstring& text);

}  // namespace CheckRules
