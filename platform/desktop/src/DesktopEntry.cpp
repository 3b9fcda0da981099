/*
 * Converts DesktopEntry values to Desktop Entry text and back. Write checks the fields, turns exec
 * into one Exec line with BuildExec, escapes each value with EscapeValue and writes through
 * WholeFile::WriteAtomically. Read loads a bounded file, keeps the keys of the [Desktop Entry]
 * group, unescapes each value and splits Exec with ParseExec. Argument quoting nests inside string
 * escaping, so reading must unescape before it parses. FileName, ProgramInside and
 * ApplicationsFolder only work on paths.
 */
#include "desktop/DesktopEntry.h"

#include "util/FilePath.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <sys/stat.h>

namespace Platform {
namespace {

using Util::StringEncoding;

constexpr size_t kMaxEntryBytes = 64 * 1024;
constexpr size_t kMaxFileNameBytes = 200;
constexpr size_t kHashSuffixBytes = 9;  // "~" and eight hex digits
constexpr const wchar_t* kPercentLauncher = L"env";

// Characters that make an Exec argument need quotes.
bool Reserved(wchar_t c) { return std::wcschr(L" \t\n\"'\\><~|&;$*?#()`", c) != nullptr && c != 0; }

// Field codes the launcher would expand; a file of ours never holds them.
bool FieldCode(wchar_t c) { return std::wcschr(L"fFuUickdDnNvm", c) != nullptr && c != 0; }

// Write refuses these because EscapeValue escapes only newline, tab and carriage return; any other
// control character, NUL and DEL included, would land in the file raw.
bool ForbiddenControl(wchar_t c) { return (c < 0x20 && c != L'\n' && c != L'\t' && c != L'\r') || c == 0x7F; }

void SetError(std::string* errorText, std::string text) {
    if (errorText)
        *errorText = std::move(text);
}

// The folder above a folder path that ends in '/': "/a/b/" gives "/a/".
std::wstring ParentFolder(std::wstring folder) {
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    const size_t slash = folder.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring(L"/") : folder.substr(0, slash + 1);
}

}  // namespace

// Example: {"/opt/a b/x", "-v"} gives "/opt/a b/x" -v, quoted for the blank, and {"/opt/50%/x"}
// gives env /opt/50%%/x, unquoted since '%' alone needs no quotes.
std::wstring DesktopEntryFile::BuildExec(const std::vector<std::wstring>& args) {
    std::wstring exec;
    // Launchers look the program up before they undo "%%", so a program whose
    // path holds '%' is started through env, where the path is an argument.
    if (!args.empty() && args[0].find(L'%') != std::wstring::npos)
        exec = kPercentLauncher;
    for (const std::wstring& arg : args) {
        if (!exec.empty())
            exec += L' ';
        // An empty argument is written as "" so that ParseExec's quoted flag keeps it instead of
        // dropping it.
        const bool quote = arg.empty() || std::any_of(arg.begin(), arg.end(), Reserved);
        if (quote)
            exec += L'"';
        for (wchar_t c : arg) {
            // Backslash escapes are written only inside quotes; outside none is needed, as '"',
            // '`', '$' and '\' are all reserved and so always force quotes.
            if (quote && (c == L'"' || c == L'`' || c == L'$' || c == L'\\'))
                exec += L'\\';
            exec += c;
            // '%' is doubled in and out of quotes, so a literal "%f" in an argument is never read
            // back as a field code.
            if (c == L'%')
                exec += L'%';
        }
        if (quote)
            exec += L'"';
    }
    return exec;
}

// started says an argument has begun, quoted that it held a quote (so it counts even when empty),
// inQuotes that the scan is between quotes.
std::optional<std::vector<std::wstring>> DesktopEntryFile::ParseExec(const std::wstring& exec) {
    std::vector<std::wstring> args;
    std::wstring current;
    bool started = false, quoted = false, inQuotes = false;
    auto finish = [&] {
        // An argument that was only a field code disappears, as the launcher's would.
        if (!current.empty() || quoted)
            args.push_back(current);
        current.clear();
        started = quoted = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const wchar_t c = exec[i];
        if (inQuotes) {
            if (c == L'"') {
                inQuotes = false;
            } else if (c == L'\\') {
                // Inside quotes a backslash must escape one of the four characters BuildExec
                // escapes; "\a" or a backslash at the end makes the whole value unparseable.
                if (i + 1 >= exec.size() || std::wcschr(L"\"`$\\", exec[i + 1]) == nullptr)
                    return std::nullopt;
                current += exec[++i];
            } else if (c == L'%' && i + 1 < exec.size() && exec[i + 1] == L'%') {
                current += L'%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        // Unquoted blanks end the argument; a run of them yields no empty arguments because
        // started is false after the first.
        if (c == L' ' || c == L'\t' || c == L'\n') {
            if (started)
                finish();
            continue;
        }
        started = true;
        if (c == L'"') {
            inQuotes = quoted = true;
        } else if (c == L'%' && i + 1 < exec.size() && (exec[i + 1] == L'%' || FieldCode(exec[i + 1]))) {
            if (exec[i + 1] == L'%')
                current += L'%';
            ++i;
        } else {
            current += c;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (started)
        finish();
    // Only when the next argument holds '%': an Exec of "env /usr/bin/x" keeps both arguments.
    if (args.size() >= 2 && args[0] == kPercentLauncher && args[1].find(L'%') != std::wstring::npos)
        args.erase(args.begin());  // BuildExec's env in front of a program path with '%'
    return args;
}

std::string DesktopEntryFile::EscapeValue(const std::wstring& value) {
    // lead and trail bound the inner text; only blanks before lead or from trail on become \s, so
    // " a b " gives \sa b\s and an all-blank value is escaped whole.
    size_t lead = 0, trail = value.size();
    while (lead < value.size() && value[lead] == L' ')
        ++lead;
    while (trail > lead && value[trail - 1] == L' ')
        --trail;
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const wchar_t c = value[i];
        if (c == L' ' && (i < lead || i >= trail))
            out += "\\s";
        else if (c == L'\\')
            out += "\\\\";
        else if (c == L'\n')
            out += "\\n";
        else if (c == L'\t')
            out += "\\t";
        else if (c == L'\r')
            out += "\\r";
        else
            out += StringEncoding::toUtf8(std::wstring_view(&value[i], 1));
    }
    return out;
}

// Works on UTF-8 bytes and decodes once at the end, so multi-byte characters pass through
// unchanged; a backslash as the last byte is kept.
std::wstring DesktopEntryFile::UnescapeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 >= value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // Without ++i the byte after the backslash is copied on the next round, so \q reads back
        // as \q.
        default: out += value[i]; continue;  // an unknown escape stays as written
        }
        ++i;
    }
    return StringEncoding::fromUtf8(out);
}

std::wstring DesktopEntryFile::FileName(const std::wstring& title) {
    const std::string whole = StringEncoding::toUtf8(title);
    // A name cut short keeps a hash of the whole title, so two long titles that
    // share their beginning never share a file.
    const bool cut = whole.size() > kMaxFileNameBytes;
    const size_t room = cut ? kMaxFileNameBytes - kHashSuffixBytes : kMaxFileNameBytes;
    std::wstring name;
    size_t bytes = 0;
    for (size_t i = 0; i < title.size(); ++i) {
        wchar_t c = title[i];
        // Every replaced character is one byte, as is '_', so the name never grows past the title;
        // only a '.' at index 0 is replaced.
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F || (i == 0 && c == L'.'))
            c = L'_';
        const size_t len = StringEncoding::toUtf8(std::wstring_view(&c, 1)).size();
        // The loop stops at the first character that would overflow room, so a multi-byte
        // character is not split; an uncut title fits whole.
        if (bytes + len > room)
            break;
        name += c;
        bytes += len;
    }
    if (cut) {
        // Hashed over the original title, not the replaced name, so two long titles differing only
        // after the cut get different suffixes unless their hashes collide.
        uint32_t hash = 2166136261u;  // FNV-1a over the whole title's UTF-8
        for (unsigned char byte : whole)
            hash = (hash ^ byte) * 16777619u;
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L"~%08x", hash);
        name += suffix;
    }
    return (name.empty() ? std::wstring(L"entry") : name) + L".desktop";
}

bool DesktopEntryFile::Write(const std::wstring& path, const DesktopEntry& entry, mode_t mode,
                             std::string* errorText) {
    if (entry.name.empty() || entry.exec.empty() || entry.exec[0].empty()) {
        SetError(errorText, "an entry needs a name and a program");
        return false;
    }
    std::vector<const std::wstring*> texts = {&entry.name, &entry.icon, &entry.path, &entry.comment};
    for (const std::wstring& a : entry.exec)
        texts.push_back(&a);
    for (const std::wstring* t : texts) {
        if (std::any_of(t->begin(), t->end(), ForbiddenControl)) {
            SetError(errorText, "a control character cannot be written to a desktop entry");
            return false;
        }
    }
    // Comment, Path and Icon are written only when set, and Hidden only when true; Read leaves
    // absent keys at their defaults.
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeValue(entry.name) + "\n";
    if (!entry.comment.empty())
        text += "Comment=" + EscapeValue(entry.comment) + "\n";
    text += "Exec=" + EscapeValue(BuildExec(entry.exec)) + "\n";
    if (!entry.path.empty())
        text += "Path=" + EscapeValue(entry.path) + "\n";
    if (!entry.icon.empty())
        text += "Icon=" + EscapeValue(entry.icon) + "\n";
    text += entry.terminal ? "Terminal=true\n" : "Terminal=false\n";
    if (entry.hidden)
        text += "Hidden=true\n";

    const std::string target = StringEncoding::toUtf8(path);
    int error = 0;
    if (!Util::WholeFile::WriteAtomically(target, text, mode, &error)) {
        SetError(errorText, target + ": " + std::strerror(error));
        return false;
    }
    return true;
}

std::optional<DesktopEntry> DesktopEntryFile::Read(const std::wstring& path, std::string* errorText) {
    const std::string file = StringEncoding::toUtf8(path);
    std::string text;
    int error = 0;
    switch (Util::WholeFile::Read(file, kMaxEntryBytes, &text, &error)) {
    case Util::WholeFile::ReadResult::Read: break;
    case Util::WholeFile::ReadResult::TooLarge:
        SetError(errorText, file + " is too large for a desktop entry");
        return std::nullopt;
    case Util::WholeFile::ReadResult::NotAFile:
        SetError(errorText, file + " is not a regular file");
        return std::nullopt;
    case Util::WholeFile::ReadResult::CannotOpen:
    case Util::WholeFile::ReadResult::ReadFailed:
        SetError(errorText, file + ": " + std::strerror(error));
        return std::nullopt;
    }

    DesktopEntry entry;
    bool inGroup = false, sawGroup = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = Util::StringUtil::trimLine(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        // Blank and '#' lines are skipped; a '[' line switches groups and only "[Desktop Entry]"
        // turns reading on, so later groups are ignored while a repeated one is read again.
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const size_t eq = line.find('=');
        // Lines without '=' are skipped; keys match exactly, so a localised key such as Name[de]
        // matches none, and a repeated key keeps its last value.
        if (!inGroup || eq == std::string_view::npos)
            continue;
        const std::string_view key = Util::StringUtil::trimLine(line.substr(0, eq));
        const std::wstring value = UnescapeValue(std::string(Util::StringUtil::trimLine(line.substr(eq + 1))));
        if (key == "Name")
            entry.name = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "Path")
            entry.path = value;
        else if (key == "Comment")
            entry.comment = value;
        else if (key == "Terminal")
            entry.terminal = value == L"true";
        else if (key == "Hidden")
            entry.hidden = value == L"true";
        else if (key == "Exec") {
            auto args = ParseExec(value);
            if (!args) {
                SetError(errorText, file + ": its Exec line cannot be parsed");
                return std::nullopt;
            }
            entry.exec = std::move(*args);
        }
    }
    // A group without Exec or Name still returns, with those fields empty; only Write insists on
    // them.
    if (!sawGroup) {
        SetError(errorText, file + " has no [Desktop Entry] group");
        return std::nullopt;
    }
    return entry;
}

bool DesktopEntryFile::ProgramInside(const DesktopEntry& entry, const std::wstring& folder) {
    if (entry.exec.empty() || entry.exec[0].empty() || entry.exec[0][0] != L'/' || folder.empty() ||
        folder[0] != L'/')
        return false;
    // Paths from UTF-8 bytes: a wide path would go through the C locale and
    // throw on any character outside ASCII.
    const std::filesystem::path program = std::filesystem::path(StringEncoding::toUtf8(entry.exec[0])).lexically_normal();
    std::filesystem::path base = std::filesystem::path(StringEncoding::toUtf8(folder)).lexically_normal();
    // lexically_normal keeps a trailing slash, which leaves an empty filename; its parent_path is
    // the folder itself, and "/" stays "/".
    if (!base.has_filename())
        base = base.parent_path();  // "/opt/t/" names the folder "/opt/t"
    // For folder /opt/t: /opt/t/x gives x (inside); /opt/t2/x gives ../t2/x, and /opt/t/../x
    // normalises to /x and gives ../../x (both outside); the folder itself gives "." and is not
    // inside.
    const std::filesystem::path relative = program.lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::wstring DesktopEntryFile::ApplicationsFolder() {
    // The applications folder sits beside the app data folder: "/h/.local/share/app/" gives
    // "/h/.local/share/applications/".
    return ParentFolder(Util::FilePathUtil::GetAppDataPath()) + L"applications/";
}

}  // namespace Platform
