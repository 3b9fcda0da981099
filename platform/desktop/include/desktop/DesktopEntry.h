#pragma once
// Desktop Entry files: the client's shortcuts on the desktop, its menu entries
// in $XDG_DATA_HOME/applications and its autostart entry. Written atomically
// (a temporary file in the same folder, synced, renamed) with the mode the
// caller gives; read back for "is this our shortcut" checks.
//
// Exec is always built from an argument vector: an argument holding a blank or
// any character the format reserves is put in double quotes, with '"', '`',
// '$' and '\' escaped by a backslash, and every '%' is doubled, so no argument
// can be split, expanded or taken for a field code. The whole line is then
// escaped as any string value ("\\", "\n", "\t", "\r", and "\s" for a blank at
// either end), so a literal backslash inside a quoted argument appears as four.
// Launchers look the program up before they undo "%%": a program path holding
// '%' is therefore started as "env <path>", and reading drops that env again.
//
// Thread safety: pure functions and independent files; any thread.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

struct DesktopEntry {
    std::wstring name;               // Name
    std::vector<std::wstring> exec;  // Exec, as its argument vector; exec[0] is the program
    std::wstring icon;               // Icon (a path or an icon name), may be empty
    std::wstring path;               // Path: the working folder, may be empty
    std::wstring comment;            // Comment, may be empty
    bool terminal = false;           // Terminal
    bool hidden = false;             // Hidden (an autostart entry switched off)
};

class DesktopEntryFile {
public:
    // The Exec value (before string escaping) for an argument vector.
    static std::wstring BuildExec(const std::vector<std::wstring>& args);
    // The argument vector of an Exec value (after string unescaping): quotes and
    // their escapes undone, "%%" made "%", field codes ("%f", "%U"...) dropped.
    // Nullopt for an unclosed quote or a bad escape inside quotes.
    static std::optional<std::vector<std::wstring>> ParseExec(const std::wstring& exec);
    // String value escaping and its inverse (unknown escapes stay as written).
    static std::string EscapeValue(const std::wstring& value);
    static std::wstring UnescapeValue(const std::string& value);

    // A file name for an entry titled title: one file-name component ('/', '\',
    // control characters and a leading '.' become '_', at most 200 bytes; a
    // longer title is cut and gets "~" and eight hex digits of its hash, so two
    // titles never share a file by their beginning), then ".desktop". An empty
    // title gives "entry.desktop".
    static std::wstring FileName(const std::wstring& title);

    // Writes the "[Desktop Entry]" group (Type=Application) to path. An entry
    // without a name or program is refused. False (errorText says why) when the
    // file cannot be written; an earlier file at path then stays as it was.
    static bool Write(const std::wstring& path, const DesktopEntry& entry, mode_t mode,
                      std::string* errorText = nullptr);
    // Reads the "[Desktop Entry]" group of a file (other groups and localised
    // keys are skipped). Nullopt when the file is missing, larger than 64 KiB,
    // has no such group or its Exec cannot be parsed.
    static std::optional<DesktopEntry> Read(const std::wstring& path, std::string* errorText = nullptr);

    // True when the entry's program (exec[0]) is an absolute path inside folder
    // (an absolute path), compared by path components after "." and ".." are
    // resolved as text: "/opt/t2/x" is not inside "/opt/t", nor is
    // "/opt/t/../x". Links are not followed.
    static bool ProgramInside(const DesktopEntry& entry, const std::wstring& folder);

    // $XDG_DATA_HOME/applications/ (with a trailing '/'); not created.
    static std::wstring ApplicationsFolder();
};

}  // namespace Platform
