#include "RtfReader.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <string>

namespace TvrLoginWnd {

namespace {

struct GroupState {
    bool bold = false;
    bool italic = false;
    bool skip = false;  // a destination without text
    int uc = 1;         // fallback characters after \uN
};

// Decodes the bytes of \'hh escapes in a Windows code page.
std::wstring DecodeCodePage(const std::string& bytes, int codePage) {
    // Empty input returns before any converter is opened.
    if (bytes.empty()) return {};
    // 65001 maps to "UTF-8"; any other number becomes "CP" plus the number, e.g. 1252 gives
    // "CP1252".
    const std::string from = codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("WCHAR_T", from.c_str());
    // An unknown code page falls back to CP1252; if that cannot open either, each byte becomes the
    // wide character of the same value.
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("WCHAR_T", "CP1252");
    std::wstring out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char c : bytes) out += static_cast<wchar_t>(c);
        return out;
    }
    // A mutable copy, because iconv advances a non-const input pointer.
    std::string in = bytes;
    char* inPtr = in.data();
    size_t inLeft = in.size();
    // Each decoded or replaced character uses at least one input byte, so one wide character per
    // byte, plus four spare, bounds the output.
    std::wstring buffer(in.size() + 4, L'\0');
    char* outPtr = reinterpret_cast<char*>(buffer.data());
    size_t outLeft = buffer.size() * sizeof(wchar_t);
    while (inLeft > 0) {
        // A full conversion ends the loop; E2BIG stops with what fitted.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;
        // A byte the code page does not map (or a cut sequence): a replacement.
        ++inPtr;
        --inLeft;
        if (outLeft < sizeof(wchar_t)) break;
        *reinterpret_cast<wchar_t*>(outPtr) = L'\uFFFD';
        outPtr += sizeof(wchar_t);
        outLeft -= sizeof(wchar_t);
    }
    iconv_close(cd);
    // Trims to what was written: the bytes used divided by sizeof(wchar_t).
    buffer.resize((buffer.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t));
    return buffer;
}

// Exact-name match only; a match marks the current group as skipped, and nested groups inherit
// that through the copied state.
bool IsSkippedDestination(const std::string& word) {
    static const char* const kSkipped[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                           "footer", "headerl", "headerr", "footerl", "footerr", "listtable",
                                           "listoverridetable", "generator", "themedata", "datastore",
                                           "latentstyles", "rsidtbl", "xmlnstbl", "object", "field_inst"};
    for (const char* name : kSkipped)
        if (word == name) return true;
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view rtf) : m_in(rtf) {}

    RtfDocument Run() {
        std::vector<GroupState> stack;
        GroupState state;
        bool sawOpen = false;
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                sawOpen = true;
                // Checked before pushing, so at most kMaxRtfDepth groups are ever open.
                if (static_cast<int>(stack.size()) >= kMaxRtfDepth) return Fail("groups nested too deeply");
                stack.push_back(state);
            } else if (c == '}') {
                ++m_pos;
                if (stack.empty()) return Fail("a group closed that was not open");
                // Pending bytes are decoded before the outer style returns.
                FlushBytes(state);
                state = stack.back();
                stack.pop_back();
                // A group's end cancels any fallback still to be swallowed.
                m_skipFallback = 0;
                // Closing the outermost group ends the document; anything after it is never read.
                if (stack.empty()) break;  // end of the document
            } else if (c == '\\') {
                ++m_pos;
                if (!ControlWord(state)) return Fail("an escape cut at the end");
            } else if (c == '\r' || c == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                if (m_skipFallback > 0) {
                    --m_skipFallback;
                    continue;
                }
                FlushBytes(state);
                // A literal byte becomes the character of the same value (0xE9 gives U+00E9)
                // without going through the code page.
                Emit(state, std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(c))));
            }
        }
        FlushBytes(state);
        // Input holding no "{" at all, including empty input, is refused.
        if (!sawOpen) return Fail("not an RTF document");
        if (!stack.empty()) return Fail("the document ends inside a group");
        return std::move(m_doc);
    }

private:
    // Pending bytes are flushed first so the text before the fault is kept.
    RtfDocument Fail(const char* why) {
        GroupState none;
        FlushBytes(none);
        m_doc.error = std::string(why) + " (at byte " + std::to_string(m_pos) + ")";
        return std::move(m_doc);
    }

    // A run is merged with the last one when the style matches, so "{a}{b}" yields one run "ab".
    void Emit(const GroupState& state, const std::wstring& text) {
        if (state.skip || text.empty()) return;
        if (!m_doc.runs.empty() && m_doc.runs.back().bold == state.bold && m_doc.runs.back().italic == state.italic)
            m_doc.runs.back().text += text;
        else
            m_doc.runs.push_back(RtfRun{text, state.bold, state.italic});
    }

    // Decodes in the style recorded with the first byte (m_bytesState), not the style passed in.
    void FlushBytes(const GroupState& state) {
        if (m_bytes.empty()) return;
        Emit(m_bytesState, DecodeCodePage(m_bytes, m_codePage));
        m_bytes.clear();
        (void)state;
    }

    void EmitCodePoint(const GroupState& state, long value) {
        if (value < 0) value += 65536;
        // A high surrogate waits for its low half; a low half without one is dropped.
        if (value >= 0xD800 && value <= 0xDBFF) {
            m_highSurrogate = static_cast<wchar_t>(value);
            return;
        }
        if (value >= 0xDC00 && value <= 0xDFFF) {
            if (m_highSurrogate) {
                const long full = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (value - 0xDC00);
                m_highSurrogate = 0;
                Emit(state, std::wstring(1, static_cast<wchar_t>(full)));
            }
            return;
        }
        // Any other code point discards a waiting high surrogate.
        m_highSurrogate = 0;
        Emit(state, std::wstring(1, static_cast<wchar_t>(value)));
    }

    // After the backslash. False when the input ends inside the escape.
    bool ControlWord(GroupState& state) {
        if (m_pos >= m_in.size()) return false;
        const char c = m_in[m_pos];
        // A non-letter after the backslash is a control symbol.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            return ControlSymbol(state, c);
        }
        std::string word;
        // At most 32 letters are taken as the word.
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos])) && word.size() < 32)
            word += m_in[m_pos++];
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) {
            // Only the first ten digits count; further digits are consumed and ignored.
            if (digits++ < 10) param = param * 10 + (m_in[m_pos] - '0');
            hasParam = true;
            ++m_pos;
        }
        if (negative) param = -param;
        // One space after a control word is its delimiter, not text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;

        // While a fallback is pending, the whole control word counts as one fallback character.
        if (m_skipFallback > 0) {
            // A control word stands for one fallback character.
            --m_skipFallback;
            return true;
        }
        // Pending bytes are decoded before the word takes effect, so text keeps its order and an
        // \ansicpg change applies only to bytes that come after it.
        if (word != "u") FlushBytes(state);
        // After "\*", a word outside Known marks its group as skipped; the flag covers only the
        // next word.
        if (IsSkippedDestination(word) || (m_ignorableNext && !Known(word))) state.skip = true;
        m_ignorableNext = false;
        if (word == "par" || word == "line" || word == "sect" || word == "page") {
            Emit(state, L"\n");
        } else if (word == "tab") {
            Emit(state, L"\t");
        } else if (word == "b") {
            // "\b" and "\b1" turn bold on; "\b0" turns it off.
            state.bold = !hasParam || param != 0;
        } else if (word == "i") {
            state.italic = !hasParam || param != 0;
        } else if (word == "plain") {
            state.bold = state.italic = false;
        } else if (word == "uc") {
            // A missing value, or one outside 0 to 15, resets the fallback count to 1.
            state.uc = hasParam && param >= 0 && param < 16 ? static_cast<int>(param) : 1;
        } else if (word == "u" && hasParam) {
            FlushBytes(state);
            EmitCodePoint(state, param);
            // Set after emitting, so the following uc characters are swallowed.
            m_skipFallback = state.uc;
        } else if (word == "ansicpg" && hasParam) {
            m_codePage = static_cast<int>(param);
        } else if (word == "emdash") {
            Emit(state, L"\u2014");
        } else if (word == "endash") {
            Emit(state, L"\u2013");
        } else if (word == "bullet") {
            Emit(state, L"\u2022");
        } else if (word == "lquote") {
            Emit(state, L"\u2018");
        } else if (word == "rquote") {
            Emit(state, L"\u2019");
        } else if (word == "ldblquote") {
            Emit(state, L"\u201C");
        } else if (word == "rdblquote") {
            Emit(state, L"\u201D");
        }
        return true;
    }

    static bool Known(const std::string& word) {
        return word == "par" || word == "b" || word == "i" || word == "u" || word == "plain";
    }

    bool ControlSymbol(GroupState& state, char c) {
        if (c == '\'') {
            // Fewer than two characters left is a cut escape, which makes Run fail.
            if (m_pos + 2 > m_in.size()) return false;
            const auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            const int hi = hex(m_in[m_pos]);
            const int lo = hex(m_in[m_pos + 1]);
            m_pos += 2;
            // A \'hh escape counts as one fallback character.
            if (m_skipFallback > 0) {
                --m_skipFallback;
                return true;
            }
            // Non-hex digits, e.g. "\'zz", drop the escape silently.
            if (hi < 0 || lo < 0) return true;  // not a byte: dropped
            // The style of the whole byte sequence is taken at its first byte.
            if (m_bytes.empty()) m_bytesState = state;
            m_bytes += static_cast<char>(hi * 16 + lo);
            return true;
        }
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return true;
        }
        FlushBytes(state);
        switch (c) {
        case '\\': Emit(state, L"\\"); break;
        case '{': Emit(state, L"{"); break;
        case '}': Emit(state, L"}"); break;
        case '~': Emit(state, L"\u00A0"); break;
        case '_': Emit(state, L"\u2011"); break;
        case '*': m_ignorableNext = true; break;
        case '\n':
        // A backslash before a line break is a paragraph break.
        case '\r': Emit(state, L"\n"); break;
        default: break;  // "\-" and the rest show nothing
        }
        return true;
    }

    std::string_view m_in;
    size_t m_pos = 0;
    RtfDocument m_doc;
    int m_codePage = 1252;
    int m_skipFallback = 0;
    bool m_ignorableNext = false;
    wchar_t m_highSurrogate = 0;
    std::string m_bytes;       // \'hh bytes waiting to be decoded together
    GroupState m_bytesState;   // the style they were written in
};

}  // namespace

// Joins the runs' text, dropping their styles.
std::wstring RtfDocument::PlainText() const {
    std::wstring text;
    for (const RtfRun& run : runs) text += run.text;
    return text;
}

// A fresh Reader per call, so calls share no state.
RtfDocument ReadRtf(std::string_view rtf) { return Reader(rtf).Run(); }

}  // namespace TvrLoginWnd
