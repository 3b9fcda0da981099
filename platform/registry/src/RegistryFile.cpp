/*
 * Reads and writes the text form of one registry root, holding its keys as a list of full paths,
 * each with its values in file order. Parse fills the list line by line, and any line that is not
 * blank, a comment, a key line or a value line empties it and fails; Serialize writes it back
 * under a header comment, with every name and text requoted. Paths and names are matched with
 * ASCII-only case folding, so lookups, SetValue and the deletes find entries whatever their case,
 * while the first spelling stored is kept. A key exists through its own entry or as the prefix of
 * a deeper path, which is why KeyExists, Subkeys and DeleteKey scan every entry.
 */
#include "RegistryFile.h"

#include "util/StringEncoding.h"

#include <algorithm>
#include <cstdio>

namespace Platform {
namespace {

using Util::StringEncoding;

// Only A to Z fold, so non-ASCII letters compare exactly: "É" and "é" are different names.
wchar_t FoldChar(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](wchar_t x, wchar_t y) { return FoldChar(x) == FoldChar(y); });
}

// True when path lies below parent (parent "" is the root, above everything).
bool IsBelow(std::wstring_view path, std::wstring_view parent) {
    // The root lies above every non-empty path.
    if (parent.empty())
        return !path.empty();
    // The backslash check keeps "Game2" from counting as below "Game". For path "Maker\Game\Save"
    // and parent "maker\game", index 10 holds '\' and the first 10 characters match.
    return path.size() > parent.size() && path[parent.size()] == L'\\' &&
           SameName(path.substr(0, parent.size()), parent);
}

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

std::string Quote(const std::wstring& text) {
    std::string out = "\"";
    // Escaping works on UTF-8 bytes. Multi-byte characters, whose bytes are all 0x80 or more, pass
    // through unchanged, and only control bytes become escapes: 0x01 becomes "\x01", four
    // characters plus the terminator in buf.
    for (unsigned char c : StringEncoding::toUtf8(text)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at pos (which must hold '"'); pos ends after the closing quote.
bool Unquote(std::string_view line, size_t& pos, std::wstring* text) {
    // The caller's pos must point at the opening quote. Reaching the end of the line without a
    // closing quote fails.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    std::string bytes;
    // Bytes are gathered raw and decoded only at the closing quote, so a "\xHH" escape adds one
    // byte to the UTF-8 stream.
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            *text = StringEncoding::fromUtf8(bytes);
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++pos >= line.size())
            return false;
        switch (line[pos]) {
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'x': {
            // Two digits must follow the 'x'. The pos += 2 below, together with the loop's ++pos,
            // moves past them.
            if (pos + 2 >= line.size())
                return false;
            const int hi = Hex(line[pos + 1]), lo = Hex(line[pos + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // "\x1f" gives 1 * 16 + 15 = 31.
            bytes += static_cast<char>(hi * 16 + lo);
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Accepts "name"=type:data, with the parts around '=' and after ':' trimmed. It fills value only
// as far as it gets, so its content is meaningful only when it returns true.
bool ParseValueLine(std::string_view line, RegistryValue* value) {
    size_t pos = 0;
    if (!Unquote(line, pos, &value->name))
        return false;
    std::string_view rest = Util::StringUtil::trimLine(line.substr(pos));
    if (rest.empty() || rest.front() != '=')
        return false;
    rest = Util::StringUtil::trimLine(rest.substr(1));
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view type = rest.substr(0, colon);
    std::string_view data = Util::StringUtil::trimLine(rest.substr(colon + 1));
    if (type == "dword") {
        // Exactly eight hex digits in either case: "0000002a" builds to 42.
        if (data.size() != 8)
            return false;
        uint32_t v = 0;
        for (char c : data) {
            const int h = Hex(c);
            if (h < 0)
                return false;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        value->type = RegistryValueType::Dword;
        value->dword = v;
        return true;
    }
    if (type == "sz")
        value->type = RegistryValueType::String;
    else if (type == "expand_sz")
        value->type = RegistryValueType::ExpandString;
    else
        return false;
    size_t p = 0;
    // p must reach the end of data, so any text after the closing quote makes the line invalid.
    return Unquote(data, p, &value->text) && p == data.size();
}

}  // namespace

// One leading and one trailing backslash are dropped, so "\Software\Maker\" becomes
// "Software\Maker". An empty segment, as in "Software\\Maker", fails; an empty result names the
// root.
bool RegistryFile::NormalizeKey(const std::wstring& key, std::wstring* normalized) {
    std::wstring_view k = key;
    if (!k.empty() && k.front() == L'\\')
        k.remove_prefix(1);
    if (!k.empty() && k.back() == L'\\')
        k.remove_suffix(1);
    if (!k.empty()) {
        size_t start = 0;
        while (true) {
            const size_t end = k.find(L'\\', start);
            const size_t len = (end == std::wstring_view::npos ? k.size() : end) - start;
            if (len == 0)
                return false;
            if (end == std::wstring_view::npos)
                break;
            start = end + 1;
        }
        if (std::any_of(k.begin(), k.end(), IsControl))
            return false;
    }
    *normalized = std::wstring(k);
    return true;
}

// On failure nothing parsed is kept, and errorText names the first bad line, counted from 1 and
// including blank and comment lines.
bool RegistryFile::Parse(std::string_view text, std::string* errorText) {
    m_keys.clear();
    Key* current = nullptr;
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t nl = text.find('\n');
        const std::string_view line = Util::StringUtil::trimLine(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        bool ok = false;
        // The key is everything between the first character and the final ']', so "[]" yields the
        // empty path of the root.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            std::wstring key;
            if (NormalizeKey(StringEncoding::fromUtf8(line.substr(1, line.size() - 2)), &key)) {
                current = &EnsureKey(key);
                ok = true;
            }
        } else if (line.front() == '"' && current) {
            RegistryValue value;
            if (ParseValueLine(line, &value)) {
                // A later line for the same name replaces the earlier one.
                auto& values = current->values;
                const auto same = std::find_if(values.begin(), values.end(),
                                               [&](const RegistryValue& v) { return SameName(v.name, value.name); });
                if (same != values.end()) {
                    // The replacement keeps the name's first spelling.
                    value.name = same->name;
                    *same = std::move(value);
                }
                else
                    values.push_back(std::move(value));
                ok = true;
            }
        }
        if (!ok) {
            // Clearing here leaves no half-read keys behind after a failure.
            m_keys.clear();
            if (errorText)
                *errorText = "line " + std::to_string(lineNo) + " is not a key or value line";
            return false;
        }
    }
    return true;
}

// Keys are written in list order, each under its own key line, with its values in stored order.
std::string RegistryFile::Serialize(std::wstring_view rootName) const {
    std::string out = "# Tolvaren registry, " + StringEncoding::toUtf8(rootName) + "\n";
    for (const Key& key : m_keys) {
        out += "\n[" + StringEncoding::toUtf8(key.path) + "]\n";
        for (const RegistryValue& v : key.values) {
            out += Quote(v.name) + "=";
            switch (v.type) {
            case RegistryValueType::String: out += "sz:" + Quote(v.text); break;
            case RegistryValueType::ExpandString: out += "expand_sz:" + Quote(v.text); break;
            case RegistryValueType::Dword: {
                char buf[16];
                // Lowercase hex padded to eight digits: 42 becomes "dword:0000002a".
                std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
                out += buf;
                break;
            }
            }
            out += "\n";
        }
    }
    return out;
}

const RegistryFile::Key* RegistryFile::FindKey(const std::wstring& key) const {
    for (const Key& k : m_keys)
        if (SameName(k.path, key))
            return &k;
    return nullptr;
}

// The root always exists. Any other key exists when an entry names it or lies below it.
bool RegistryFile::KeyExists(const std::wstring& key) const {
    if (key.empty())
        return true;
    return std::any_of(m_keys.begin(), m_keys.end(),
                       [&](const Key& k) { return SameName(k.path, key) || IsBelow(k.path, key); });
}

std::vector<std::wstring> RegistryFile::Subkeys(const std::wstring& key) const {
    std::vector<std::wstring> names;
    for (const Key& k : m_keys) {
        if (!IsBelow(k.path, key))
            continue;
        // start skips the key and its backslash. For key "A" and path "A\B\C", start is 2 and end
        // is 3, giving "B".
        const size_t start = key.empty() ? 0 : key.size() + 1;
        const size_t end = k.path.find(L'\\', start);
        std::wstring name = k.path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // Duplicates are skipped, because "A\B" and "A\B\C" both yield "B". The kept spelling is
        // the first one met.
        if (std::none_of(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, name); }))
            names.push_back(std::move(name));
    }
    return names;
}

const RegistryValue* RegistryFile::FindValue(const std::wstring& key, const std::wstring& name) const {
    const Key* k = FindKey(key);
    if (!k)
        return nullptr;
    for (const RegistryValue& v : k->values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

RegistryFile::Key& RegistryFile::EnsureKey(const std::wstring& key) {
    for (Key& k : m_keys)
        if (SameName(k.path, key))
            return k;
    // Only the key itself gets an entry, appended so that it is written last. Keys above it exist
    // through the prefix.
    m_keys.push_back(Key{key, {}});
    return m_keys.back();
}

void RegistryFile::SetValue(const std::wstring& key, RegistryValue value) {
    auto& values = EnsureKey(key).values;
    for (RegistryValue& v : values) {
        if (SameName(v.name, value.name)) {
            value.name = v.name;  // the name keeps its first spelling
            v = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

void RegistryFile::CreateKey(const std::wstring& key) { EnsureKey(key); }

// Only the first entry whose path matches is searched; the method returns false when the key or
// the value is missing.
bool RegistryFile::DeleteValue(const std::wstring& key, const std::wstring& name) {
    for (Key& k : m_keys) {
        if (!SameName(k.path, key))
            continue;
        const auto it = std::find_if(k.values.begin(), k.values.end(),
                                     [&](const RegistryValue& v) { return SameName(v.name, name); });
        if (it == k.values.end())
            return false;
        k.values.erase(it);
        return true;
    }
    return false;
}

// The root cannot be deleted. The key and everything below it go together.
bool RegistryFile::DeleteKey(const std::wstring& key) {
    if (key.empty())
        return false;
    // The parent is cut from a removed entry's stored path at the backslash position found in key.
    // Folding keeps lengths equal, so the cut lands on the same boundary.
    std::wstring parent;  // in its stored spelling
    const size_t slash = key.rfind(L'\\');
    const auto before = m_keys.size();
    std::erase_if(m_keys, [&](const Key& k) {
        const bool gone = SameName(k.path, key) || IsBelow(k.path, key);
        if (gone && slash != std::wstring::npos)
            parent = k.path.substr(0, slash);
        return gone;
    });
    // Nothing matched, so nothing changed. Otherwise the parent gets an empty entry of its own
    // when no remaining entry keeps it in existence: deleting "A\B" when it was the only entry
    // leaves "A".
    if (m_keys.size() == before)
        return false;
    // The key above stays, as when it had a line of its own.
    if (!parent.empty() && !KeyExists(parent))
        m_keys.push_back(Key{parent, {}});
    return true;
}

}  // namespace Platform
