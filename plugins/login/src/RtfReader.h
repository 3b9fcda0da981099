#pragma once
// RtfReader: the text of an RTF document, as runs of plain, bold and italic
// text, for the licence window's agreement. It understands what an agreement
// needs: groups, control words and symbols, "\par" and "\line", "\tab", "\b",
// "\i" and "\plain", "\uN" with its fallback ("\ucN"), "\'hh" in the code page
// the document declares ("\ansicpg", Windows-1252 when none), and skips the
// destinations that hold no text (font and colour tables, style sheets,
// information, pictures, "\*" groups). Everything else is ignored.
//
// Malformed input (unbalanced groups, a cut escape, nesting deeper than
// kMaxDepth) yields what was read up to the fault and a message; it never
// throws or reads past the input.
//
// Thread safety: pure function, any thread.
#include <string>
#include <string_view>
#include <vector>

namespace TvrLoginWnd {

struct RtfRun {
    std::wstring text;
    bool bold = false;
    bool italic = false;
    bool operator==(const RtfRun&) const = default;
};

struct RtfDocument {
    std::vector<RtfRun> runs;  // neighbours of the same style are merged
    std::string error;         // empty when the document was well formed
    std::wstring PlainText() const;
};

inline constexpr int kMaxRtfDepth = 200;

RtfDocument ReadRtf(std::string_view rtf);

}  // namespace TvrLoginWnd
